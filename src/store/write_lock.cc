#include "store/write_lock.h"

#include "store/backup_manifest.h"
#include "store/file_primitives.h"

namespace quillmark::store {

namespace {

constexpr const char* kLockUnavailable = "无法创建配置锁。";
constexpr const char* kLockHeld = "另一个导入操作正在进行，请稍后重试。";

}  // namespace

Result<WriteLock> acquire_write_lock(platform::FileSystem& fs, const ClientLocations& locations) {
  if (auto made = create_dir_checked(fs, locations.data_dir); !made) return fail(made.error());
  // Whoever can put files into these folders could plant the records that an import merges and a restore
  // writes back: before either starts they are the user's alone, and stay so while the lock is held.
  for (const auto& folder : program_folders(locations)) {
    if (auto made_private = make_folder_private(fs, folder); !made_private) return fail(made_private.error());
  }
  const auto lock_path = join_path(locations.data_dir, "write.lock");
  if (auto refused = refuse_symlink(fs, lock_path); !refused) return fail(refused.error());
  // Another user's lock file could be held by them for as long as they like.
  if (auto refused = refuse_foreign_file(fs, lock_path); !refused) return fail(refused.error());
  auto held = fs.lock_file(lock_path);
  if (!held) return fail(held.error() == platform::LockFailure::CannotOpen ? kLockUnavailable : kLockHeld);
  return WriteLock(std::move(*held));
}

}  // namespace quillmark::store
