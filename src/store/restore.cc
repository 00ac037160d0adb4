#include "store/restore.h"

#include <limits>

#include "common/json.h"
#include "common/text.h"
#include "store/backup_manifest.h"
#include "store/client_file_locations.h"
#include "store/file_primitives.h"
#include "store/walk_back.h"
#include "store/write_lock.h"

namespace quillmark::store {

namespace {

// The working record of one client's restore; never sent to the page.
struct RestorePreview {
  RestorePoint point;
  Backup manifest;
  std::string manifest_text;          // the marker exactly as read
  std::filesystem::path marker_file;  // the pending marker when there is one, else the backup marker
  std::filesystem::path backup_marker;
  // Where each entry's file really is under the effective locations. The manifest's path is display text,
  // which differs from the real path when a folder's name is not UTF-8.
  std::vector<std::filesystem::path> files;
  std::vector<std::optional<std::string>> snapshot;  // each entry's file as read now, none when absent
};

constexpr const char* kCannotPreview = "无法生成恢复预览。";
constexpr const char* kTokenMismatch = "备份或当前配置已经变化，请刷新预览后再恢复。";
constexpr const char* kModifiedSinceImport = "导入后的配置有新改动。请确认备份当前配置后再恢复。";
constexpr const char* kCannotSerializeSafety = "无法备份当前配置，未执行恢复。";
constexpr const char* kSafetyTooLarge = "当前配置备份超过大小限制，未执行恢复。";
constexpr const char* kSafetyNotReadBack = "当前配置备份写入后核对失败，未执行恢复。";
constexpr const char* kChangedSincePreview = "当前配置又发生变化，请关闭对应客户端并刷新预览。";
constexpr const char* kSafetyKept = "{} 恢复前的配置已保留在 {}。";
constexpr const char* kChangedDuringRestore = "恢复过程中检测到其他程序写入，操作已停止。";
constexpr const char* kCannotRemoveCreated = "无法撤回新建的配置文件。";
constexpr const char* kVerifyFailed = "恢复后的配置核对失败，请关闭客户端后重试。";
constexpr const char* kMarkerNotCleared = "原配置已写回，但恢复记录未清理，请刷新后重试。";
constexpr const char* kMarkerChanged = "恢复记录发生变化，请刷新状态。";

bool modified_since_import(const Entry& entry, const std::optional<std::string>& current) {
  if (current == entry.before) return false;
  if (!current) return true;
  return sha256_hex(*current) != entry.after_hash;
}

Result<std::string> dump_compact(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

// The safety copy's text for the entries of `client`'s manifest and what their files hold (none: no file).
Result<std::string> safety_backup_text(Client client, std::uint64_t created_at,
                                       const std::vector<Entry>& entries,
                                       const std::vector<std::optional<std::string>>& contents) {
  Json files = Json::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Json file = Json::object();
    file["kind"] = std::string(entry_kind_name(entries[i].kind));
    file["path"] = entries[i].path;
    file["contents"] = optional_json(contents[i]);
    files.push_back(std::move(file));
  }
  Json root = Json::object();
  root["version"] = 1;
  root["client"] = std::string(client_id(client));
  root["createdAt"] = created_at;
  root["files"] = std::move(files);
  auto text = dump_compact(root);
  if (!text) return fail(kCannotSerializeSafety);
  return text;
}

// The copy of the current files that the user keeps whatever happens to the restore.
Result<std::filesystem::path> write_safety_backup(platform::FileSystem& fs, const platform::Clock& clock,
                                                  const ClientLocations& locations,
                                                  const RestorePreview& preview) {
  auto text = safety_backup_text(preview.manifest.client, clock.unix_nanos() / 1'000'000'000,
                                 preview.manifest.entries, preview.snapshot);
  if (!text) return fail(text.error());
  if (text->size() > kMaxConfigBytes) return fail(kSafetyTooLarge);
  const auto name =
      fill("{}-{}.json", {client_id(preview.manifest.client), std::to_string(clock.unix_nanos())});
  auto path = join_path(recovery_dir(locations), name);
  if (auto written = write_file_atomically(fs, path, *text, FileOwner::Program); !written)
    return fail(written.error());
  // It is all the user has should the restore stop half-way; one that does not hold what was meant is of no
  // use and goes, as a failed write leaves none.
  auto back = read_own_record(fs, path);
  if (back && *back == *text) return path;
  // Nor is one that another user's file took the place of, whatever it holds; that file is not ours to
  // delete.
  if (!back) {
    if (auto refused = refuse_unless_own_record_at(fs, path); !refused) return fail(refused.error());
  }
  (void)remove_file_checked(fs, path);
  return fail(kSafetyNotReadBack);
}

// The review token: the digest of [digest of the marker text, [digest of each file's text or null]].
Result<std::string> review_token(const std::string& manifest_text,
                                 const std::vector<std::optional<std::string>>& snapshot) {
  Json digests = Json::array();
  for (const auto& text : snapshot) digests.push_back(text ? Json(sha256_hex(*text)) : Json(nullptr));
  auto text = dump_compact(Json::array({Json(sha256_hex(manifest_text)), std::move(digests)}));
  if (!text) return fail(kCannotPreview);
  return sha256_hex(*text);
}

// Everything a restore of `client` would do under its `effective` locations, with the review token of the
// current state, or the sentence.
Result<RestorePreview> build_restore_preview_at(platform::FileSystem& fs, const ClientLocations& effective,
                                                Client client) {
  const Client recorded = marker_client(client);
  const bool pending = has_pending_marker(fs, effective, recorded);
  RestorePreview preview;
  preview.marker_file = marker_path(effective, recorded, pending);
  preview.backup_marker = marker_path(effective, recorded, false);
  auto loaded = load_backup_manifest(fs, effective, recorded, preview.marker_file);
  if (!loaded) return fail(loaded.error());
  preview.manifest = std::move(loaded->backup);
  preview.manifest_text = std::move(loaded->text);

  RestorePoint& point = preview.point;
  for (const Entry& entry : preview.manifest.entries) {
    preview.files.push_back(entry_file_path(effective, entry.kind));
    auto current = read_config_text(fs, preview.files.back());
    if (!current) return fail(current.error());
    point.files.push_back(RestorePointFile{std::string(entry_kind_label(entry.kind)), entry.path,
                                           entry.before.has_value(), modified_since_import(entry, *current)});
    preview.snapshot.push_back(std::move(*current));
  }
  auto token = review_token(preview.manifest_text, preview.snapshot);
  if (!token) return fail(token.error());

  point.client = recorded;
  point.available = true;
  point.pending = pending;
  point.created_at = preview.manifest.created_at ? preview.manifest.created_at
                                                 : modified_unix_seconds(fs, preview.marker_file);
  point.review_id = std::move(*token);
  return preview;
}

// The path of the file of `kind` that the client's marker recorded, when the marker can be read.
std::optional<std::string> recorded_path(platform::FileSystem& fs, const ClientLocations& locations,
                                         Client client, EntryKind kind) {
  const Client recorded = marker_client(client);
  // A marker that is not the user's own steers nothing.
  auto text =
      read_own_record(fs, marker_path(locations, recorded, has_pending_marker(fs, locations, recorded)));
  if (!text || !*text) return std::nullopt;
  auto backup = parse_backup_manifest(**text);
  if (!backup) return std::nullopt;
  for (const Entry& entry : backup->entries) {
    if (entry.kind == kind) return entry.path;
  }
  return std::nullopt;
}

Result<RestorePreview> build_restore_preview(platform::FileSystem& fs, const ClientLocations& locations,
                                             Client client) {
  auto effective = restore_locations(
      fs, locations, client, [&] { return recorded_path(fs, locations, client, EntryKind::ClaudeSettings); });
  if (!effective) return fail(effective.error());
  return build_restore_preview_at(fs, *effective, client);
}

// Writes the recorded texts back and deletes the marker, as long as nothing changes since the preview.
Status apply_restore(platform::FileSystem& fs, const RestorePreview& preview) {
  static constexpr WalkBackSentences kSentences{kChangedDuringRestore, kCannotRemoveCreated, kVerifyFailed,
                                                kMarkerChanged, kMarkerNotCleared};
  return walk_back(fs,
                   WalkBack{preview.manifest.entries, preview.files, preview.snapshot, preview.marker_file,
                            preview.manifest_text, "restore-file"},
                   kSentences);
}

}  // namespace

Result<std::size_t> largest_safety_copy_size(Client client, const std::vector<Entry>& entries,
                                             const std::vector<std::optional<std::string>>& contents) {
  // With the widest time there is, so that a copy made at any time fits.
  auto text = safety_backup_text(client, std::numeric_limits<std::uint64_t>::max(), entries, contents);
  if (!text) return fail(text.error());
  return text->size();
}

Status check_restore_possible(platform::FileSystem& fs, const ClientLocations& locations, Client client) {
  auto preview = build_restore_preview_at(fs, locations, client);
  if (!preview) return fail(preview.error());
  auto size =
      largest_safety_copy_size(preview->manifest.client, preview->manifest.entries, preview->snapshot);
  if (!size) return fail(size.error());
  if (*size > kMaxConfigBytes) return fail(kSafetyTooLarge);
  return {};
}

RestorePoint collect_restore_point(platform::FileSystem& fs, const ClientLocations& locations,
                                   Client client) {
  RestorePoint point;
  point.client = client;
  if (!has_restore_marker(fs, locations, client)) return point;
  auto preview = build_restore_preview(fs, locations, client);
  if (preview) return std::move(preview->point);
  point.pending = has_pending_marker(fs, locations, client);
  point.error = preview.error();
  return point;
}

Result<RestoreResult> restore_client_config(platform::FileSystem& fs, const platform::Clock& clock,
                                            const ClientLocations& locations, Client client,
                                            const std::string& review_id, bool overwrite_modified) {
  auto lock = acquire_write_lock(fs, locations);
  if (!lock) return fail(lock.error());
  // What a killed import or restore left holds what it was writing, the key too; under the lock none is
  // under way.
  remove_leftover_temporaries(fs, program_folders(locations));
  auto preview = build_restore_preview(fs, locations, client);
  if (!preview) return fail(preview.error());
  std::vector<std::filesystem::path> folders;
  for (const auto& file : preview->files) folders.push_back(file.parent_path());
  remove_leftover_temporaries(fs, folders);
  if (preview->point.review_id != review_id) return fail(kTokenMismatch);
  if (!overwrite_modified) {
    for (const RestorePointFile& file : preview->point.files) {
      if (file.modified_since_import) return fail(kModifiedSinceImport);
    }
  }
  auto safety = write_safety_backup(fs, clock, locations, *preview);
  if (!safety) return fail(safety.error());
  fs.crash_point("safety-written");

  const auto& entries = preview->manifest.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto current = read_config_text(fs, preview->files[i]);
    if (!current) return fail(current.error());
    if (*current != preview->snapshot[i]) return fail(kChangedSincePreview);
  }
  // An interrupted import may have got as far as its backup marker: it goes back to what it was before that
  // import, first, so that the pending marker, deleted last, still leads here should anything stop.
  const auto& undone = preview->manifest.backup_marker_before;
  if (preview->point.pending && undone) {
    if (auto put_back = put_back_backup_marker(fs, preview->backup_marker, undone->text); !put_back)
      return fail(fill(kSafetyKept, {put_back.error(), path_text(*safety)}));
  }
  if (auto applied = apply_restore(fs, *preview); !applied) {
    return fail(fill(kSafetyKept, {applied.error(), path_text(*safety)}));
  }
  return RestoreResult{preview->manifest.client, entries.size(), path_text(*safety), preview->point.pending};
}

}  // namespace quillmark::store
