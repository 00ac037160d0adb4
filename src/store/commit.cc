#include "store/commit.h"

#include <algorithm>
#include <limits>

#include "common/json.h"
#include "common/text.h"
#include "store/file_primitives.h"
#include "store/restore.h"
#include "store/walk_back.h"

namespace quillmark::store {

namespace {

constexpr const char* kImportInterrupted = "上次导入被中断，请先点击恢复配置。";
constexpr const char* kChangedBeforeImport = "配置刚被其他程序修改，请关闭客户端后重试。";
constexpr const char* kCannotSerializeImport = "无法生成配置备份。";
constexpr const char* kCannotSerializeMerged = "无法生成原配置备份。";
constexpr const char* kBackupTooLarge = "配置备份超过大小限制，未修改客户端配置。";
constexpr const char* kPendingNotReadBack = "配置备份写入后核对失败，未修改客户端配置。";
constexpr const char* kTooLargeToReadBack = "{} 导入后会超过配置文件大小限制，未修改客户端配置。";
constexpr const char* kChangedDuringImport = "配置被其他程序修改，导入已停止。";
constexpr const char* kVerifyFailed = "写入后的配置校验失败，正在恢复原配置。";
constexpr const char* kBackupNotReadBack = "原配置备份写入后核对失败，正在恢复原配置。";
constexpr const char* kFinishFailed = "配置已写入，但完成标记失败；请使用恢复配置检查。";
constexpr const char* kRolledBack = "{} 已恢复导入前的文件。";
constexpr const char* kBackupKept = "{} 备份已保留，请先点击恢复配置。";
constexpr const char* kOldTextsKept = "{} 未能恢复导入前的文件，恢复配置暂不可用；导入前的配置保存在 {}。";
constexpr const char* kChangedAfterImport =
    "导入后配置又被修改过，自动恢复已停止，以保留你的新改动。备份仍在 .quillmark 目录。";
constexpr const char* kChangedDuringRollback = "恢复时检测到其他程序修改了配置，操作已停止。";
constexpr const char* kCannotUndoCreate = "无法恢复 {}。";
constexpr const char* kRollbackVerifyFailed = "恢复后的配置核对失败，备份标记已保留。";
constexpr const char* kMarkerNotCleared = "原配置已恢复，但备份标记未清理。";

// The backup marker before this import (its text, none when there was no marker) and as this import leaves
// it: the first import's `before`, `path` and `createdAt` stay, only the digests move on, and kinds touched
// for the first time are appended.
struct BackupMarkerChange {
  std::optional<std::string> prior_text;
  Backup merged;
};

Result<BackupMarkerChange> start_merged_manifest(platform::FileSystem& fs, const ClientLocations& locations,
                                                 Client client, std::uint64_t now) {
  const auto marker = marker_path(locations, client, false);
  if (names_nothing(fs, marker))
    return BackupMarkerChange{std::nullopt, Backup{1, client, now, {}, std::nullopt}};
  // Any other trouble with the marker is the loader's to report; it never silently starts afresh.
  auto loaded = load_backup_manifest(fs, locations, client, marker);
  if (!loaded) return fail(loaded.error());
  BackupMarkerChange change{std::move(loaded->text), std::move(loaded->backup)};
  if (!change.merged.created_at) change.merged.created_at = modified_unix_seconds(fs, marker);
  return change;
}

void merge_entries(Backup& merged, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    bool found = false;
    for (Entry& kept : merged.entries) {
      if (kept.kind == entry.kind) {
        kept.after_hash = entry.after_hash;
        found = true;
        break;
      }
    }
    if (!found) merged.entries.push_back(entry);
  }
}

// One entry per planned write, in order: its path, old text and mode, and the digest of its new text.
std::vector<Entry> build_backup_entries(platform::FileSystem& fs, const ClientLocations& locations,
                                        const WritePlan& plan) {
  std::vector<Entry> entries;
  entries.reserve(plan.size());
  for (const PlannedWrite& write : plan) {
    const auto path = entry_file_path(locations, write.kind);
    // A file that is to hold the key loses its group and other bits; a restore gives them back.
    entries.push_back(Entry{write.kind, path_text(path), write.old_text, sha256_hex(write.new_text),
                            write.old_text ? regular_file_mode(fs, path) : std::nullopt});
  }
  return entries;
}

// How much room the text takes as a string in a JSON document (null for none); all there is when it cannot
// be written as JSON at all.
std::size_t room_in_json(const std::optional<std::string>& text) {
  if (!text) return 4;
  try {
    return Json(*text).dump().size();
  } catch (const Json::exception&) {
    return std::numeric_limits<std::size_t>::max();
  }
}

// Nothing when a restore could keep its safety copy of these files at any point from now on, else the
// sentence. Until the import is done or undone a file may hold its old text or its new one, so each takes
// whichever needs more room; a file of an earlier import that this one does not touch counts as it is now.
Status check_safety_copy_fits(platform::FileSystem& fs, const ClientLocations& locations, Client client,
                              const Backup& merged, const WritePlan& plan) {
  std::vector<std::optional<std::string>> widest;
  for (const Entry& entry : merged.entries) {
    const auto write = std::find_if(plan.begin(), plan.end(),
                                    [&](const PlannedWrite& planned) { return planned.kind == entry.kind; });
    if (write != plan.end()) {
      widest.push_back(room_in_json(write->new_text) > room_in_json(write->old_text)
                           ? std::optional<std::string>(write->new_text)
                           : write->old_text);
      continue;
    }
    // One that cannot be read now keeps a restore from starting at all; it is no matter of size.
    auto current = read_config_text(fs, entry_file_path(locations, entry.kind));
    widest.push_back(current ? std::move(*current) : std::nullopt);
  }
  auto size = largest_safety_copy_size(client, merged.entries, widest);
  if (!size) return fail(kCannotSerializeImport);
  if (*size > kMaxConfigBytes) return fail(kBackupTooLarge);
  return {};
}

// Checks and writes each file, reads all back, records the merged manifest as the backup marker and
// deletes the pending marker.
Status commit_write_plan(platform::FileSystem& fs, const WritePlan& plan, const ClientLocations& locations,
                         Client client, const std::string& merged_manifest_text,
                         const std::filesystem::path& pending_marker) {
  std::size_t number = 0;
  for (const PlannedWrite& write : plan) {
    const auto path = entry_file_path(locations, write.kind);
    auto current = read_config_text(fs, path);
    if (!current) return fail(current.error());
    if (*current != write.old_text) return fail(kChangedDuringImport);
    const FileOwner owner = write.holds_key ? FileOwner::ClientHoldingKey : FileOwner::Client;
    if (auto written = write_file_atomically(fs, path, write.new_text, owner); !written) return written;
    fs.crash_point("file-written-" + std::to_string(++number));
  }
  for (const PlannedWrite& write : plan) {
    auto current = read_config_text(fs, entry_file_path(locations, write.kind));
    if (!current) return fail(current.error());
    if (!*current || **current != write.new_text) return fail(kVerifyFailed);
  }
  fs.crash_point("verified");
  if (auto written = write_and_read_back(fs, marker_path(locations, client, false), merged_manifest_text,
                                         FileOwner::Program, kBackupNotReadBack);
      !written) {
    return written;
  }
  fs.crash_point("backup-written");
  if (!remove_file_checked(fs, pending_marker)) return fail(kFinishFailed);
  return {};
}

}  // namespace

Result<bool> backup_and_commit(platform::FileSystem& fs, const platform::Clock& clock,
                               const ClientLocations& locations, Client client, const WritePlan& plan) {
  client = marker_client(client);
  // What a killed import or restore left holds what it was writing, the key too; under the lock none is
  // under way.
  std::vector<std::filesystem::path> folders = program_folders(locations);
  for (const PlannedWrite& write : plan)
    folders.push_back(entry_file_path(locations, write.kind).parent_path());
  remove_leftover_temporaries(fs, folders);
  if (has_pending_marker(fs, locations, client)) return fail(kImportInterrupted);

  WritePlan remaining;
  for (const PlannedWrite& write : plan) {
    if (!write.old_text || *write.old_text != write.new_text) {
      remaining.push_back(write);
      continue;
    }
    // Nothing to write, but the file may have been opened to others since it came to hold the key.
    if (!write.holds_key) continue;
    if (auto restricted = restrict_key_file(fs, entry_file_path(locations, write.kind)); !restricted)
      return fail(restricted.error());
  }
  if (remaining.empty()) return false;

  // A text the program could not read back could be neither verified nor undone.
  for (const PlannedWrite& write : remaining) {
    if (write.new_text.size() > kMaxConfigBytes)
      return fail(fill(kTooLargeToReadBack, {path_text(entry_file_path(locations, write.kind))}));
  }

  for (const PlannedWrite& write : remaining) {
    auto current = read_config_text(fs, entry_file_path(locations, write.kind));
    if (!current) return fail(current.error());
    if (*current != write.old_text) return fail(kChangedBeforeImport);
  }

  const std::uint64_t now = clock.unix_nanos() / 1'000'000'000;
  auto change = start_merged_manifest(fs, locations, client, now);
  if (!change) return fail(change.error());
  // A restore that undoes this import, should it be interrupted, puts the backup marker back from what it
  // records here.
  const Backup this_import{1, client, now, build_backup_entries(fs, locations, remaining),
                           BackupMarkerBefore{change->prior_text}};
  merge_entries(change->merged, this_import.entries);

  auto import_text = serialize_backup(this_import);
  if (!import_text) return fail(kCannotSerializeImport);
  auto merged_text = serialize_backup(change->merged);
  if (!merged_text) return fail(kCannotSerializeMerged);
  if (import_text->size() > kMaxConfigBytes || merged_text->size() > kMaxConfigBytes)
    return fail(kBackupTooLarge);
  if (auto fits = check_safety_copy_fits(fs, locations, client, change->merged, plan); !fits)
    return fail(fits.error());

  const auto pending = marker_path(locations, client, true);
  if (auto written = write_and_read_back(fs, pending, *import_text, FileOwner::Program, kPendingNotReadBack);
      !written) {
    // The marker may already be in place when only the flush after the replace failed, or hold something
    // other than what was written. No marker of an earlier import can be there (checked above, under the
    // lock), so whatever is there is this one's.
    (void)remove_file_checked(fs, pending);
    return fail(written.error());
  }
  fs.crash_point("pending-written");

  auto committed = commit_write_plan(fs, remaining, locations, client, *merged_text, pending);
  if (committed) return true;
  // The backup marker first: the pending marker, deleted last by the rollback, keeps every earlier step
  // recoverable. The client's files are put back whatever became of the backup marker; a marker that
  // could not be put back is named beside the commit's failure, unless that failure already says it.
  std::string failures = committed.error();
  auto put_back = put_back_backup_marker(fs, marker_path(locations, client, false), change->prior_text);
  if (!put_back && put_back.error() != failures) failures += " " + put_back.error();
  // A backup marker that could not be put back may be torn, or still this import's: the pending marker is
  // then all that records what it held, and stays, files put back or not, until a restore has put it back.
  // The rollback's own sentence is not shown: what the user needs is whether the files are back, and else
  // whether the restore can bring them back.
  if (rollback_from_manifest(fs, locations, client, pending, !put_back))
    return fail(fill(put_back ? kRolledBack : kBackupKept, {failures}));
  if (check_restore_possible(fs, locations, client)) return fail(fill(kBackupKept, {failures}));
  return fail(fill(kOldTextsKept, {failures, path_text(pending)}));
}

Status rollback_from_manifest(platform::FileSystem& fs, const ClientLocations& locations, Client client,
                              const std::filesystem::path& marker_file, bool keep_marker) {
  auto loaded = load_backup_manifest(fs, locations, marker_client(client), marker_file);
  if (!loaded) return fail(loaded.error());
  const auto& entries = loaded->backup.entries;

  std::vector<std::filesystem::path> files;
  std::vector<std::optional<std::string>> found;
  for (const Entry& entry : entries) {
    files.push_back(entry_file_path(locations, entry.kind));
    auto current = read_config_text(fs, files.back());
    if (!current) return fail(current.error());
    const bool untouched = *current == entry.before;
    const bool ours = current->has_value() && sha256_hex(**current) == entry.after_hash;
    if (!untouched && !ours) return fail(kChangedAfterImport);
    found.push_back(std::move(*current));
  }

  static constexpr WalkBackSentences kSentences{kChangedDuringRollback, kCannotUndoCreate,
                                                kRollbackVerifyFailed, kChangedDuringRollback,
                                                kMarkerNotCleared};
  return walk_back(fs,
                   WalkBack{entries, files, found, marker_file, loaded->text, "rollback-file", keep_marker},
                   kSentences);
}

}  // namespace quillmark::store
