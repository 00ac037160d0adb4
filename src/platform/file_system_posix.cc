#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/size_math.h"
#include "platform/file_system.h"

namespace quillmark::platform {

namespace {

FileInfo info_from(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.type = FileType::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileType::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileType::Symlink;
  } else {
    info.type = FileType::Other;
  }
  info.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  info.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.mode = st.st_mode & 07777;
  info.owner = static_cast<UserId>(st.st_uid);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

// A descriptor closed on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}

  FsStatus write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  FsStatus sync() override {
    if (::fsync(fd_.get()) != 0) return std::unexpected(errno);
    return {};
  }

  FsStatus set_mode(mode_t mode) override {
    if (::fchmod(fd_.get(), mode) != 0) return std::unexpected(errno);
    return {};
  }

 private:
  Descriptor fd_;
};

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}

 private:
  // Closing the descriptor drops the lock: flock belongs to the open file description.
  Descriptor fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  UserId current_user() override { return static_cast<UserId>(::geteuid()); }

  FsResult<FileInfo> link_status(const std::filesystem::path& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
    return info_from(st);
  }

  FsResult<FileInfo> status(const std::filesystem::path& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    return info_from(st);
  }

  FsResult<std::string> read_file(const std::filesystem::path& path, std::size_t limit) override {
    return read_whole(path, limit, O_NOFOLLOW);
  }

  FsResult<std::string> read_file_through_links(const std::filesystem::path& path,
                                                std::size_t limit) override {
    return read_whole(path, limit, 0);
  }

  FsResult<std::unique_ptr<WritableFile>> create_exclusive(const std::filesystem::path& path,
                                                           mode_t mode) override {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(errno);
    return std::make_unique<PosixWritableFile>(fd);
  }

  FsStatus replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    return {};
  }

  FsStatus sync_directory(const std::filesystem::path& directory) override {
    Descriptor fd(open_retrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(errno);
    if (::fsync(fd.get()) != 0) return std::unexpected(errno);
    return {};
  }

  FsStatus create_directory(const std::filesystem::path& path, mode_t mode) override {
    if (::mkdir(path.c_str(), mode) != 0) return std::unexpected(errno);
    return {};
  }

  FsStatus remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return std::unexpected(errno);
    return {};
  }

  FsStatus set_mode(const std::filesystem::path& path, mode_t mode) override {
    if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    return {};
  }

  FsResult<std::vector<std::string>> list_directory(const std::filesystem::path& path) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::unexpected(errno);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) return std::unexpected(failure);
    return names;
  }

  std::expected<std::unique_ptr<FileLock>, LockFailure> lock_file(
      const std::filesystem::path& path) override {
    Descriptor fd(open_retrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return std::unexpected(LockFailure::CannotOpen);
    int rc;
    do {
      rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(LockFailure::Held);
    return std::make_unique<PosixFileLock>(fd.release());
  }

 private:
  // Opening never blocks, so a FIFO is refused rather than waited on.
  static FsResult<std::string> read_whole(const std::filesystem::path& path, std::size_t limit,
                                          int link_flag) {
    Descriptor fd(open_retrying(path.c_str(), O_RDONLY | link_flag | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::unexpected(EINVAL);
    std::string out;
    // One byte past the limit tells a file that grew past it; the largest limit has no byte past it.
    const std::size_t wanted = saturating_add(limit, 1);
    char buffer[65536];
    while (out.size() < wanted) {
      const std::size_t chunk = std::min(sizeof buffer, wanted - out.size());
      const ssize_t n = ::read(fd.get(), buffer, chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno);
      }
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
};

}  // namespace

FileSystem& FileSystem::posix() {
  static PosixFileSystem real;
  return real;
}

}  // namespace quillmark::platform
