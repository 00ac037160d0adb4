#include "store/backup_manifest.h"

#include <functional>
#include <initializer_list>

#include "common/json.h"
#include "common/text.h"
#include "formats/json/json_reader.h"
#include "store/file_primitives.h"

namespace quillmark::store {

namespace {

constexpr const char* kNoBackup = "没有可恢复的配置备份。";
constexpr const char* kBackupCorrupt = "备份文件损坏，未修改任何配置。";
constexpr const char* kBackupMismatch = "备份文件与当前工具不匹配，未修改任何配置。";
constexpr const char* kBackupDuplicate = "备份包含重复文件，未修改任何配置。";
constexpr const char* kBackupDirChanged = "客户端配置目录已改变，自动恢复已停止。请切回原目录后恢复。";

constexpr std::size_t kMaxManifestEntries = 4;

struct Field {
  std::string_view name;
  bool required;
  std::function<bool(const Json&)> decode;
};

// A record either as an object (any key order, unknown keys skipped) or as an array of its values in field
// order. An array may end before optional fields that only follow it, as one written before they existed.
bool decode_record(const Json& value, std::initializer_list<Field> fields) {
  if (value.is_array()) {
    if (value.size() > fields.size()) return false;
    std::size_t i = 0;
    for (const Field& field : fields) {
      if (i == value.size()) {
        if (field.required) return false;
        continue;
      }
      if (!field.decode(value[i++])) return false;
    }
    return true;
  }
  if (!value.is_object()) return false;
  for (const Field& field : fields) {
    auto found = value.find(field.name);
    if (found == value.end()) {
      if (field.required) return false;
      continue;
    }
    if (!field.decode(*found)) return false;
  }
  return true;
}

// A unit variant: its name as a string, or an object whose only key is the name with null as its value.
template <typename E>
bool decode_variant(const Json& value, std::optional<E> (*from_name)(std::string_view), E& out) {
  std::optional<E> found;
  if (value.is_string()) {
    found = from_name(value.get_ref<const std::string&>());
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    found = from_name(value.begin().key());
  }
  if (!found) return false;
  out = *found;
  return true;
}

bool decode_text(const Json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool decode_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  std::string text;
  if (!decode_text(value, text)) return false;
  out = std::move(text);
  return true;
}

bool decode_unsigned(const Json& value, std::uint64_t max, std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else {
    return false;
  }
  return out <= max;
}

bool decode_entry(const Json& value, Entry& entry) {
  return decode_record(
      value,
      {{"kind", true, [&](const Json& v) { return decode_variant(v, &entry_kind_from_name, entry.kind); }},
       {"path", true, [&](const Json& v) { return decode_text(v, entry.path); }},
       {"before", false, [&](const Json& v) { return decode_optional_text(v, entry.before); }},
       {"after_hash", true, [&](const Json& v) { return decode_text(v, entry.after_hash); }},
       {"mode", false, [&](const Json& v) {
          std::uint64_t bits = 0;
          if (!decode_unsigned(v, 07777, bits)) return false;
          entry.mode = static_cast<mode_t>(bits);
          return true;
        }}});
}

bool decode_backup(const Json& value, Backup& backup) {
  auto version = [&](const Json& v) {
    std::uint64_t number = 0;
    if (!decode_unsigned(v, 255, number)) return false;
    backup.version = static_cast<std::uint8_t>(number);
    return true;
  };
  auto created_at = [&](const Json& v) {
    if (v.is_null()) {
      backup.created_at.reset();
      return true;
    }
    std::uint64_t number = 0;
    if (!decode_unsigned(v, UINT64_MAX, number)) return false;
    backup.created_at = number;
    return true;
  };
  auto entries = [&](const Json& v) {
    if (!v.is_array()) return false;
    backup.entries.clear();
    for (const Json& element : v) {
      Entry entry;
      if (!decode_entry(element, entry)) return false;
      backup.entries.push_back(std::move(entry));
    }
    return true;
  };
  // Null is a recorded answer (there was no backup marker), unlike a missing key.
  auto backup_before = [&](const Json& v) {
    BackupMarkerBefore before;
    if (!decode_optional_text(v, before.text)) return false;
    backup.backup_marker_before = std::move(before);
    return true;
  };
  return decode_record(
      value,
      {{"version", true, version},
       {"client", true, [&](const Json& v) { return decode_variant(v, &client_from_id, backup.client); }},
       {"createdAt", false, created_at},
       {"entries", true, entries},
       {"backupBefore", false, backup_before}});
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) out.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// True when the two paths name the same components in the same order; repeated and trailing separators
// do not count.
bool same_path(std::string_view a, std::string_view b) {
  const bool a_rooted = a.starts_with('/');
  const bool b_rooted = b.starts_with('/');
  return a_rooted == b_rooted && components(a) == components(b);
}

}  // namespace

Result<std::string> serialize_backup(const Backup& backup) {
  Json entries = Json::array();
  for (const Entry& entry : backup.entries) {
    Json item = Json::object();
    item["kind"] = std::string(entry_kind_name(entry.kind));
    item["path"] = entry.path;
    item["before"] = optional_json(entry.before);
    item["after_hash"] = entry.after_hash;
    if (entry.mode) item["mode"] = *entry.mode;
    entries.push_back(std::move(item));
  }
  Json root = Json::object();
  root["version"] = backup.version;
  root["client"] = std::string(client_id(backup.client));
  root["createdAt"] = optional_json(backup.created_at);
  root["entries"] = std::move(entries);
  if (backup.backup_marker_before) root["backupBefore"] = optional_json(backup.backup_marker_before->text);
  try {
    return root.dump();
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

std::filesystem::path marker_path(const ClientLocations& locations, Client client, bool pending) {
  return join_path(locations.data_dir,
                   fill("{}.{}.json", {client_id(marker_client(client)), pending ? "pending" : "backup"}));
}

std::filesystem::path recovery_dir(const ClientLocations& locations) {
  return join_path(locations.data_dir, "recovery");
}

std::vector<std::filesystem::path> program_folders(const ClientLocations& locations) {
  return {locations.data_dir, recovery_dir(locations)};
}

// The text as a Backup, or nothing when it is not one. Keys in any order, unknown keys skipped, a
// repeated key refused; records also as arrays of their values in field order; a client or kind also as
// the one-key object {"name": null}.
std::optional<Backup> parse_backup_manifest(std::string_view text) {
  auto document = formats::json::parse_json_strict(text);
  if (!document || document->has_duplicate_keys) return std::nullopt;
  Backup backup;
  if (!decode_backup(document->value, backup)) return std::nullopt;
  return backup;
}

bool has_pending_marker(platform::FileSystem& fs, const ClientLocations& locations, Client client) {
  return names_regular_file(fs, marker_path(locations, client, true));
}

bool has_restore_marker(platform::FileSystem& fs, const ClientLocations& locations, Client client) {
  return find_markers(fs, locations, client).restore;
}

MarkerPresence find_markers(platform::FileSystem& fs, const ClientLocations& locations, Client client) {
  MarkerPresence found;
  found.pending = has_pending_marker(fs, locations, client);
  // A pending marker is a restore point of its own: the backup marker need not be looked at.
  found.restore = found.pending || names_regular_file(fs, marker_path(locations, client, false));
  return found;
}

Result<LoadedManifest> load_backup_manifest(platform::FileSystem& fs, const ClientLocations& locations,
                                            Client client, const std::filesystem::path& marker_file) {
  // Another user who could write there could make it say any `before` and any digest.
  if (marker_file.has_parent_path()) {
    if (auto refused = refuse_foreign_folder(fs, marker_file.parent_path()); !refused)
      return fail(refused.error());
  }
  // What is believed is what was checked: the marker is read from the file whose owner and mode were
  // looked at, not from whatever its name leads to a moment later.
  auto text = read_own_record(fs, marker_file);
  if (!text) return fail(text.error());
  if (!*text) return fail(kNoBackup);
  auto backup = parse_backup_manifest(**text);
  if (!backup) return fail(kBackupCorrupt);
  if (backup->version != 1 || backup->client != client || backup->entries.empty() ||
      backup->entries.size() > kMaxManifestEntries) {
    return fail(kBackupMismatch);
  }
  for (const Entry& entry : backup->entries) {
    if (!is_kind_allowed(client, entry.kind)) return fail(kBackupMismatch);
  }
  for (std::size_t i = 0; i < backup->entries.size(); ++i) {
    const Entry& entry = backup->entries[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (backup->entries[j].kind == entry.kind) return fail(kBackupDuplicate);
    }
    if (!same_path(entry.path, path_text(entry_file_path(locations, entry.kind))))
      return fail(kBackupDirChanged);
  }
  return LoadedManifest{std::move(**text), std::move(*backup)};
}

}  // namespace quillmark::store
