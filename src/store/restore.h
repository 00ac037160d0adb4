// Restore points and the restore itself: bring every file of one client back to what its manifest recorded,
// after the page confirmed the state it showed (the review token) and a safety copy of the current files
// was written under "recovery".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/client.h"
#include "common/locations.h"
#include "common/result.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/backup_manifest.h"

namespace quillmark::store {

struct RestorePointFile {
  std::string label;
  std::string path;
  bool existed_before = false;
  bool modified_since_import = false;
};

struct RestorePoint {
  Client client = Client::Claude;
  bool available = false;
  bool pending = false;
  std::optional<std::uint64_t> created_at;
  std::vector<RestorePointFile> files;
  std::optional<std::string> review_id;
  std::optional<std::string> error;
};

struct RestoreResult {
  Client client = Client::Claude;
  std::size_t restored_files = 0;
  std::string safety_backup_path;
  bool was_pending = false;
};

// The restore state of one client; a problem becomes the point's "error", never a failure.
RestorePoint collect_restore_point(platform::FileSystem& fs, const ClientLocations& locations, Client client);

// Nothing when a restore of `client` could be carried out now under its effective `locations`: its marker
// loads, every file reads and the safety copy of them fits; else the sentence of what stands in the way.
Status check_restore_possible(platform::FileSystem& fs, const ClientLocations& locations, Client client);

// The size of the largest safety copy a restore could ever make for the entries of `client`'s manifest while
// their files hold `contents` (none: no file), whenever it is made; or the sentence when it cannot be made.
Result<std::size_t> largest_safety_copy_size(Client client, const std::vector<Entry>& entries,
                                             const std::vector<std::optional<std::string>>& contents);

// The whole restore under the write lock; `review_id` must be the token the page was shown. The safety copy
// is read back before any file is put back. Undoing an interrupted import also puts the backup marker back
// as it was before that import, where its pending marker recorded that (one of an earlier build did not).
Result<RestoreResult> restore_client_config(platform::FileSystem& fs, const platform::Clock& clock,
                                            const ClientLocations& locations, Client client,
                                            const std::string& review_id, bool overwrite_modified);

}  // namespace quillmark::store
