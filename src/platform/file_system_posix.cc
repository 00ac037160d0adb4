#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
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

// Reads a regular file's bytes from its start: at most `limit` + 1, so that a caller can tell a file that
// grew past its limit since it was measured.
FsResult<std::string> read_from_start(int fd, std::size_t limit) {
  std::string out;
  // One byte past the limit tells a file that grew past it; the largest limit has no byte past it.
  const std::size_t wanted = saturating_add(limit, 1);
  char buffer[65536];
  while (out.size() < wanted) {
    const std::size_t chunk = std::min(sizeof buffer, wanted - out.size());
    const ssize_t n = ::pread(fd, buffer, chunk, static_cast<off_t>(out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

class PosixOpenedFile final : public OpenedFile {
 public:
  // `path_only`: a descriptor that names the file but allows neither reading nor writing it (O_PATH).
  PosixOpenedFile(int fd, bool path_only) : fd_(fd), path_only_(path_only) {}

  FsResult<FileInfo> info() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return std::unexpected(errno);
    return info_from(st);
  }

  FsResult<std::string> read(std::size_t limit) override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return std::unexpected(errno);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
    if (path_only_) return std::unexpected(EACCES);
    return read_from_start(fd_.get(), limit);
  }

  FsStatus set_mode(mode_t mode) override {
    if (!path_only_) {
      if (::fchmod(fd_.get(), mode) != 0) return std::unexpected(errno);
      return {};
    }
    // A file the user may neither read nor write can be named only through /proc; where that is not mounted
    // its mode cannot be set without following a link, and is not.
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::chmod(by_descriptor.c_str(), mode) != 0) return std::unexpected(errno);
    return {};
  }

  FsStatus try_lock() override {
    int rc;
    do {
      rc = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(errno);
    return {};
  }

 private:
  // Closing the descriptor also drops a lock taken through it: flock belongs to the open file description.
  Descriptor fd_;
  bool path_only_;
};

class PosixFileSystem final : public FileSystem {
 public:
  UserId current_user() override { return static_cast<UserId>(::geteuid()); }

  std::string user_name(UserId user) override {
    // The reentrant look-up, with a buffer as large as the system says an entry may need.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
    }
    if (rc == 0 && found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0')
      return found->pw_name;
    return std::to_string(user);
  }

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

  FsResult<std::unique_ptr<OpenedFile>> open_in_place(const std::filesystem::path& path) override {
    // Non-blocking so that a FIFO is not waited on, and never made the controlling terminal. A file the user
    // may not read is opened for writing, which changes nothing without a write; one they may do neither
    // with is only named, which is enough to look at it.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open_retrying(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0 && errno == EACCES) fd = open_retrying(path.c_str(), O_WRONLY | kFlags);
    if (fd >= 0) return std::make_unique<PosixOpenedFile>(fd, false);
    if (errno != EACCES && errno != EISDIR) return std::unexpected(errno);
    Descriptor named(open_retrying(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (named.get() < 0) return std::unexpected(errno);
    // With O_PATH a link at the path is opened itself rather than refused.
    struct stat st;
    if (::fstat(named.get(), &st) != 0) return std::unexpected(errno);
    if (S_ISLNK(st.st_mode)) return std::unexpected(ELOOP);
    return std::make_unique<PosixOpenedFile>(named.release(), true);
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

  FsResult<std::unique_ptr<OpenedFile>> open_lock_file(const std::filesystem::path& path) override {
    const int fd =
        open_retrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno);
    return std::make_unique<PosixOpenedFile>(fd, false);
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
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    return read_from_start(fd.get(), limit);
  }
};

}  // namespace

FileSystem& FileSystem::posix() {
  static PosixFileSystem real;
  return real;
}

}  // namespace quillmark::platform
