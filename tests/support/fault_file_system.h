// A file system that does the real work but can fail the n-th write, replace, flush or removal, run a
// callback at the store's named steps, or kill the process there with SIGKILL so that the disk is left
// exactly as a crash would leave it.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quillmark::testing {

class FaultFileSystem final : public platform::FileSystem {
 public:
  // The calls that fail with EIO, counted from 1 since this object was made.
  std::set<int> fail_write_at;
  std::set<int> fail_replace_at;
  std::set<int> fail_flush_at;   // file and directory flushes share one count
  std::set<int> fail_remove_at;  // the clean-up of a temporary file counts too
  std::set<int> fail_mode_at;    // mode changes, through any open file
  // Writes that put down only the first half of their bytes and answer success, as a disk that loses data
  // would; counted with the failing writes.
  std::set<int> tear_write_at;
  // The error number every directory flush answers instead of flushing, as from a file system that cannot
  // flush folders (EINVAL, ENOTSUP) or a failing disk (EIO); 0 for none. Counted like any other flush.
  int directory_flush_error = 0;
  // The named step at which the process kills itself; empty for none. The "temp-written" steps are
  // numbered here, from 1: "temp-written-2" is the second temporary file written and flushed, before its
  // rename. "replaced-2" kills it right after the second replace has put its file in place, before that
  // file takes its mode or its folder is flushed; no step of the store is named so.
  std::string crash_at;
  // Called at every named step (before a crash there), and before every replace with its target.
  std::function<void(std::string_view)> on_point;
  std::function<void(const std::filesystem::path&)> before_replace;
  // Called before every whole-file read, also from a file opened in place, with the file's path.
  std::function<void(const std::filesystem::path&)> before_read;
  // Called before every file or folder is opened in place, with its path.
  std::function<void(const std::filesystem::path&)> before_open;
  // Called before every look at a path with links followed (`status`), with the path.
  std::function<void(const std::filesystem::path&)> before_status;

  // Paths that the file system says belong to another user (`someone_else()`), with or without links
  // followed, where the tests cannot hand a real file to one.
  std::set<std::filesystem::path> owned_by_someone_else;
  // A user who is not the current one.
  platform::UserId someone_else();
  // As a Windows volume mounted for everyone: every file and folder answers this mode, and a mode change
  // succeeds without changing anything. Nothing for a file system that keeps modes.
  std::optional<mode_t> modes_not_kept;

  // Reads "write=2,replace=1/4,flush=3,remove=1,mode=1,tear=2,crash=pending-written" ("/" between several
  // calls of one kind); false for anything it does not know.
  bool configure(std::string_view faults);

  platform::UserId current_user() override;
  std::string user_name(platform::UserId user) override;
  platform::FsResult<platform::FileInfo> link_status(const std::filesystem::path& path) override;
  platform::FsResult<platform::FileInfo> status(const std::filesystem::path& path) override;
  platform::FsResult<std::string> read_file(const std::filesystem::path& path, std::size_t limit) override;
  platform::FsResult<std::string> read_file_through_links(const std::filesystem::path& path,
                                                          std::size_t limit) override;
  platform::FsResult<std::unique_ptr<platform::WritableFile>> create_exclusive(
      const std::filesystem::path& path, mode_t mode) override;
  platform::FsStatus replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  platform::FsStatus sync_directory(const std::filesystem::path& directory) override;
  platform::FsStatus create_directory(const std::filesystem::path& path, mode_t mode) override;
  platform::FsStatus remove_file(const std::filesystem::path& path) override;
  platform::FsResult<std::unique_ptr<platform::OpenedFile>> open_in_place(
      const std::filesystem::path& path) override;
  platform::FsResult<std::vector<std::string>> list_directory(const std::filesystem::path& path) override;
  platform::FsResult<std::unique_ptr<platform::OpenedFile>> open_lock_file(
      const std::filesystem::path& path) override;
  void crash_point(std::string_view name) override;

  // Counters, also for the files this object hands out.
  int writes = 0;
  int replaces = 0;
  int flushes = 0;
  int removes = 0;
  int mode_changes = 0;
  int temps_written = 0;
  // Every directory flush asked for, in order, whatever its answer.
  std::vector<std::filesystem::path> flushed_directories;
  // Every mode change and replace that went through, in order: "mode PATH 644" (octal) and
  // "replace FROM TO".
  std::vector<std::string> trail;

 private:
  friend class FaultOpenedFile;
  friend class FaultWritableFile;
  // A mode change through a file that this object handed out: counted, failed as told, kept or not.
  platform::FsStatus change_mode(const std::filesystem::path& path, mode_t mode,
                                 const std::function<platform::FsStatus()>& real_change);
  platform::FsResult<std::unique_ptr<platform::OpenedFile>> opened_as_told(
      const std::filesystem::path& path, platform::FsResult<std::unique_ptr<platform::OpenedFile>> opened);
  platform::FsResult<platform::FileInfo> owned_as_told(const std::filesystem::path& path,
                                                       platform::FsResult<platform::FileInfo> info);

  platform::FileSystem& real_ = platform::FileSystem::posix();
};

}  // namespace quillmark::testing
