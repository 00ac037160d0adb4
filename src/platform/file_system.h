// Everything the store asks of the operating system's file system, behind one interface so that tests can
// inject faults (a failing write, replace or flush, or a crash at a named point) into real file work.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::platform {

// An operating-system error number (errno); ENOENT is the only one that means "not found".
using ErrorCode = int;

template <typename T>
using FsResult = std::expected<T, ErrorCode>;
using FsStatus = std::expected<void, ErrorCode>;

// A user of this machine as the file system records owners (a uid; on Windows it would be the owner's SID).
using UserId = std::uint32_t;

enum class FileType { Regular, Directory, Symlink, Other };

struct FileInfo {
  FileType type = FileType::Other;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // since the Unix epoch, may be negative
  mode_t mode = 0;                    // permission bits only
  UserId owner = 0;
  // Which file it is: two paths that give the same pair reach one file.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A file opened for writing. Closing (or destroying) it never reports; errors come from write and sync.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual FsStatus write(std::string_view bytes) = 0;
  // Flushes the file's data to the disk, not only to the operating system.
  virtual FsStatus sync() = 0;
  virtual FsStatus set_mode(mode_t mode) = 0;
};

// A file or folder opened where it stands, a link at the last component never followed. What it is, what it
// holds and its mode are asked of and set on the opened file itself, whatever the path names a moment later,
// so that what was checked is what is read or changed.
class OpenedFile {
 public:
  virtual ~OpenedFile() = default;
  virtual FsResult<FileInfo> info() = 0;
  // The whole file from its start, at most `limit` + 1 bytes as `FileSystem::read_file` reads; EINVAL for
  // anything but a regular file.
  virtual FsResult<std::string> read(std::size_t limit) = 0;
  // Works without /proc for anything the user may read or write.
  virtual FsStatus set_mode(mode_t mode) = 0;
  // The exclusive lock on the whole file, without waiting (EWOULDBLOCK while another holds it). Held until
  // the object goes; the operating system also drops it when the process ends.
  virtual FsStatus try_lock() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The user the program acts as (the effective user), whom `FileInfo::owner` is compared with.
  virtual UserId current_user() = 0;
  // The name a person knows the user by, for a sentence that says whose a file is; the number as text when
  // the system knows no name for it.
  virtual std::string user_name(UserId user) = 0;

  // The path itself, a link not followed.
  virtual FsResult<FileInfo> link_status(const std::filesystem::path& path) = 0;
  // The path with links followed.
  virtual FsResult<FileInfo> status(const std::filesystem::path& path) = 0;

  // The whole file, refusing to follow a link at the last component. Reads at most `limit` + 1 bytes, so
  // that a caller can tell a file that grew past its limit since it was measured (the largest limit reads
  // the whole file). Every caller passes a limit of its own for what it reads. Opening never blocks
  // (a FIFO gives EINVAL); anything that is neither a regular file nor a directory gives EINVAL.
  virtual FsResult<std::string> read_file(const std::filesystem::path& path, std::size_t limit) = 0;
  // The same, but a link at the last component is followed: only for files of other programs that the
  // program reads and never writes, such as an editor extension's manifest.
  virtual FsResult<std::string> read_file_through_links(const std::filesystem::path& path,
                                                        std::size_t limit) = 0;

  // A new file that must not exist yet (O_EXCL, O_NOFOLLOW), created with `mode` before the umask.
  virtual FsResult<std::unique_ptr<WritableFile>> create_exclusive(const std::filesystem::path& path,
                                                                   mode_t mode) = 0;

  // Moves `from` onto `to`, replacing `to` in one step.
  virtual FsStatus replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Flushes a directory's entries to the disk, so that a replace survives a power loss.
  virtual FsStatus sync_directory(const std::filesystem::path& directory) = 0;
  // One directory; its parent must exist. EEXIST when something is already there.
  virtual FsStatus create_directory(const std::filesystem::path& path, mode_t mode) = 0;
  // Deletes a file (not a directory).
  virtual FsStatus remove_file(const std::filesystem::path& path) = 0;
  // The file or folder at the path, opened to be looked at, read or given a mode; a link at the last
  // component gives ELOOP. Opening never blocks and never changes the file.
  virtual FsResult<std::unique_ptr<OpenedFile>> open_in_place(const std::filesystem::path& path) = 0;
  // The names in a directory, without "." and "..", in the order the system gives them.
  virtual FsResult<std::vector<std::string>> list_directory(const std::filesystem::path& path) = 0;

  // Opens a lock file for reading and writing, creating it owner-only when missing; never truncates it and
  // never follows a link (ELOOP). Its owner and mode can be checked before `try_lock` takes it.
  virtual FsResult<std::unique_ptr<OpenedFile>> open_lock_file(const std::filesystem::path& path) = 0;

  // Called by the store at the named steps of a commit or restore. Does nothing here; a test file
  // system may stop the process at one of them to leave the disk as a crash would. A step that comes
  // once per file written, "temp-written" (a temporary file flushed, not yet renamed), is left for the
  // test file system to number.
  virtual void crash_point(std::string_view name) { (void)name; }

  // The real one.
  static FileSystem& posix();
};

}  // namespace quillmark::platform
