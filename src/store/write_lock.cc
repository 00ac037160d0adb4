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
  auto opened = fs.open_lock_file(lock_path);
  if (!opened) {
    // One the user may not even open may be another user's, or a folder, which is worth naming.
    if (auto refused = refuse_unless_own_record_at(fs, lock_path); !refused) return fail(refused.error());
    return fail(kLockUnavailable);
  }
  // A lock file that another user owns or may write could be held by them for as long as they like: it is
  // named, not taken for another import.
  if (auto refused = refuse_unless_own_record(fs, **opened, lock_path); !refused)
    return fail(refused.error());
  if (!(*opened)->try_lock()) return fail(kLockHeld);
  return WriteLock(std::move(*opened));
}

}  // namespace quillmark::store
