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
  explicit WriteLock(std::unique_ptr<platform::FileLock> held) : held_(std::move(held)) {}

 private:
  std::unique_ptr<platform::FileLock> held_;
};

// Takes the exclusive lock on "write.lock" in the data directory without waiting, or the sentence.
Result<WriteLock> acquire_write_lock(platform::FileSystem& fs, const ClientLocations& locations);

}  // namespace quillmark::store
