// Backup manifests: what an import found in each client file before it wrote, kept as the client's
// backup marker (state before the first import since the last restore) and pending marker (the import in
// progress, left behind only when it was interrupted or its own undo failed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/client.h"
#include "common/locations.h"
#include "common/result.h"
#include "platform/file_system.h"
#include "store/entry_kind.h"

namespace quillmark::store {

struct Entry {
  EntryKind kind = EntryKind::ClaudeSettings;
  std::string path;                   // as text, exactly as recorded
  std::optional<std::string> before;  // none: the file did not exist
  std::string after_hash;             // sha256_hex of what the import wrote
  // The file's permission bits before the import, given back with `before`. None: the file did not exist, or
  // the entry was made by an earlier build, which recorded no mode (its file keeps the mode it has).
  std::optional<mode_t> mode;

  bool operator==(const Entry&) const = default;
};

// What the backup marker held before an import, so that undoing the import can put it back: its text, none
// when there was no backup marker.
struct BackupMarkerBefore {
  std::optional<std::string> text;

  bool operator==(const BackupMarkerBefore&) const = default;
};

struct Backup {
  std::uint8_t version = 1;
  Client client = Client::Claude;
  std::optional<std::uint64_t> created_at;
  std::vector<Entry> entries;
  // Only in a pending marker. None in a pending marker of an earlier build, which did not record it: undoing
  // that import leaves the backup marker as it is.
  std::optional<BackupMarkerBefore> backup_marker_before;

  bool operator==(const Backup&) const = default;
};

// A marker's text as read and what it says.
struct LoadedManifest {
  std::string text;
  Backup backup;
};

// Compact JSON: keys in the order version, client, createdAt, entries (kind, path, before, after_hash, mode),
// backupBefore; nulls written, except that "mode" and "backupBefore" are left out when there is none, so that
// a manifest without them reads as one of an earlier build. Only the escapes JSON requires. Fails only for
// text that is not UTF-8.
Result<std::string> serialize_backup(const Backup& backup);

// The data directory's "{client}.backup.json" or "{client}.pending.json" (codex-desktop uses codex's).
std::filesystem::path marker_path(const ClientLocations& locations, Client client, bool pending);

// The data directory's "recovery" folder, which holds the restores' safety copies.
std::filesystem::path recovery_dir(const ClientLocations& locations);

// The folders of the program's own files: the data directory and its "recovery" folder. A killed write of an
// import or a restore may have left its temporary file in them.
std::vector<std::filesystem::path> program_folders(const ClientLocations& locations);

// What a marker's text says before it is checked against a client and its locations; nothing when the text
// is no manifest.
std::optional<Backup> parse_backup_manifest(std::string_view text);

// True when the pending marker is a regular file (links followed; any error counts as false).
bool has_pending_marker(platform::FileSystem& fs, const ClientLocations& locations, Client client);
// True when the pending or the backup marker is a regular file.
bool has_restore_marker(platform::FileSystem& fs, const ClientLocations& locations, Client client);

// Both answers for one client, each marker looked up at most once.
struct MarkerPresence {
  bool restore = false;  // has_restore_marker
  bool pending = false;  // has_pending_marker
};
MarkerPresence find_markers(platform::FileSystem& fs, const ClientLocations& locations, Client client);

// Reads and checks a marker: `locations` are the client's effective locations, `client` the recorded one
// (codex for codex-desktop). Every entry's path must still be where its kind lies under `locations`. A marker
// that is not a record of the user's own (`read_own_record`), or that lies in a folder of another user's, is
// refused before anything it says is believed.
Result<LoadedManifest> load_backup_manifest(platform::FileSystem& fs, const ClientLocations& locations,
                                            Client client, const std::filesystem::path& marker_file);

}  // namespace quillmark::store
