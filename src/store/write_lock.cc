#include "store/write_lock.h"

#include "store/file_primitives.h"

namespace quillmark::store {

namespace {

constexpr const char* kLockUnavailable = "无法创建配置锁。";
constexpr const char* kLockHeld = "另一个导入操作正在进行，请稍后重试。";

}  // namespace

Result<WriteLock> acquire_write_lock(platform::FileSystem& fs, const ClientLocations& locations) {
  if (auto made = create_dir_checked(fs, locations.data_dir); !made) return fail(made.error());
  const auto lock_path = join_path(locations.data_dir, "write.lock");
  if (auto refused = refuse_symlink(fs, lock_path); !refused) return fail(refused.error());
  auto held = fs.lock_file(lock_path);
  if (!held) return fail(held.error() == platform::LockFailure::CannotOpen ? kLockUnavailable : kLockHeld);
  return WriteLock(std::move(*held));
}

}  // namespace quillmark::store
