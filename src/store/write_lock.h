// The cross-process lock that keeps two copies of the program from importing or restoring at once.
#pragma once

#include <memory>

#include "common/locations.h"
#include "common/result.h"
#include "platform/file_system.h"

namespace quillmark::store {

// Held until destroyed. The lock file stays, empty, in the data directory.
class WriteLock {
 public:
  explicit WriteLock(std::unique_ptr<platform::OpenedFile> held) : held_(std::move(held)) {}

 private:
  std::unique_ptr<platform::OpenedFile> held_;
};

// Takes the exclusive lock on "write.lock" in the data directory without waiting, or the sentence. First
// makes the data directory (and its "recovery" folder, when there is one) the user's alone, refusing one of
// another user's, and refuses a lock file that is not the user's own (`refuse_unless_own_record`).
Result<WriteLock> acquire_write_lock(platform::FileSystem& fs, const ClientLocations& locations);

}  // namespace quillmark::store
