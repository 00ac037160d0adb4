/*
 * Passes each file operation on to the real file system and, on the way, counts it, fails it,
 * alters its answer or runs a test's callback. Writes, flushes and mode changes happen on open
 * files, so files created or opened here come back wrapped, and the wrappers keep their counts in
 * the owning FaultFileSystem. The count of a kind of call therefore runs across all files of one
 * object. Wrappers hold a plain reference to that owner, so it must outlive them. Faults are set
 * through the public fields or parsed from text by configure, before the calls they should hit.
 */
#include "support/fault_file_system.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace quillmark::testing {

namespace {

// Counts the call whether or not it fails, so each listed number fires once. With {2}, the first
// call gives 1 and passes, the second gives 2 and fails, and a retry gives 3 and passes.
bool hit(int& counter, const std::set<int>& fail_at) {
  return fail_at.contains(++counter);
}

// No destructor, no flush of anything: the disk stays as it is at this very step.
[[noreturn]] void die() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

}  // namespace

class FaultWritableFile final : public platform::WritableFile {
 public:
  FaultWritableFile(std::unique_ptr<platform::WritableFile> real, FaultFileSystem& owner,
                    std::filesystem::path path)
      : real_(std::move(real)), owner_(owner), path_(std::move(path)) {}

  platform::FsStatus write(std::string_view bytes) override {
    // An injected failure returns before the real write, so none of the bytes reach the file.
    if (hit(owner_.writes, owner_.fail_write_at)) return std::unexpected(EIO);
    // hit has already advanced the counter, so this tests the number of the current write. If a
    // number is in both sets, the failure wins. Half is rounded down: of 5 bytes, 2 are handed on.
    if (owner_.tear_write_at.contains(owner_.writes)) return real_->write(bytes.substr(0, bytes.size() / 2));
    return real_->write(bytes);
  }
  platform::FsStatus sync() override {
    if (hit(owner_.flushes, owner_.fail_flush_at)) return std::unexpected(EIO);
    return real_->sync();
  }
  platform::FsStatus set_mode(mode_t mode) override {
    // The real change is passed as a callback, so change_mode can count it first and then fail it
    // or leave it out.
    return owner_.change_mode(path_, mode, [&] { return real_->set_mode(mode); });
  }

 private:
  std::unique_ptr<platform::WritableFile> real_;
  FaultFileSystem& owner_;
  std::filesystem::path path_;
};

// An opened file that answers its owner as the test told, and counts and fails its mode changes with the
// rest.
class FaultOpenedFile final : public platform::OpenedFile {
 public:
  FaultOpenedFile(std::unique_ptr<platform::OpenedFile> real, FaultFileSystem& owner,
                  std::filesystem::path path)
      : real_(std::move(real)), owner_(owner), path_(std::move(path)) {}

  platform::FsResult<platform::FileInfo> info() override {
    // Goes through the same filter as the lookups by path, so an open file and its path give the
    // same told owner and mode. The path is the one given at opening; a later rename does not
    // update it.
    return owner_.owned_as_told(path_, real_->info());
  }
  platform::FsResult<std::string> read(std::size_t limit) override {
    if (owner_.before_read) owner_.before_read(path_);
    return real_->read(limit);
  }
  platform::FsStatus set_mode(mode_t mode) override {
    return owner_.change_mode(path_, mode, [&] { return real_->set_mode(mode); });
  }
  platform::FsStatus try_lock() override { return real_->try_lock(); }

 private:
  std::unique_ptr<platform::OpenedFile> real_;
  FaultFileSystem& owner_;
  std::filesystem::path path_;
};

// Adds to the sets already filled and resets nothing; only crash replaces its earlier value. Items
// take effect as they are read, so those before a bad one stay in force when this returns false.
// For "replace=1/4,crash=x", the first round inserts 1 and 4 into fail_replace_at and the second
// sets crash_at to "x".
bool FaultFileSystem::configure(std::string_view faults) {
  while (!faults.empty()) {
    const auto comma = faults.find(',');
    const auto item = faults.substr(0, comma);
    faults = comma == std::string_view::npos ? std::string_view() : faults.substr(comma + 1);
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    const auto key = item.substr(0, eq);
    const auto value = item.substr(eq + 1);
    // The step name is taken as it stands: a misspelled one is accepted here and simply never
    // matches.
    if (key == "crash") {
      crash_at = std::string(value);
      continue;
    }
    std::set<int>* target = key == "write"     ? &fail_write_at
                            : key == "replace" ? &fail_replace_at
                            : key == "flush"   ? &fail_flush_at
                            : key == "remove"  ? &fail_remove_at
                            : key == "mode"    ? &fail_mode_at
                            : key == "tear"    ? &tear_write_at
                                               : nullptr;
    if (target == nullptr) return false;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const auto part = rest.substr(0, slash);
      int number = 0;
      const auto parsed = std::from_chars(part.data(), part.data() + part.size(), number);
      // The whole part must be a number: "4x" stops the parse early and the empty part in "1//4"
      // gives an error, so both are refused.
      if (parsed.ec != std::errc() || parsed.ptr != part.data() + part.size()) return false;
      target->insert(number);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
  }
  return true;
}

platform::UserId FaultFileSystem::someone_else() {
  const platform::UserId nobody = 65534;
  // Steps down to 65533 when the tests themselves run as 65534, so the answer always differs from
  // the current user.
  return current_user() == nobody ? nobody - 1 : nobody;
}

platform::UserId FaultFileSystem::current_user() {
  return real_.current_user();
}

std::string FaultFileSystem::user_name(platform::UserId user) {
  return real_.user_name(user);
}

platform::FsStatus FaultFileSystem::change_mode(const std::filesystem::path& path, mode_t mode,
                                                const std::function<platform::FsStatus()>& real_change) {
  // Counted before modes_not_kept is looked at, so a mode change can be made to fail on such a
  // volume too.
  if (hit(mode_changes, fail_mode_at)) return std::unexpected(EIO);
  if (!modes_not_kept) {
    auto changed = real_change();
    if (!changed) return changed;
  }
  char octal[16];
  std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
  // Reached also when modes_not_kept skipped the real change, since the caller is told it
  // succeeded. Failed changes leave no entry. Mode 0644 is recorded as "644", without a leading
  // zero.
  trail.push_back("mode " + path.string() + " " + octal);
  return {};
}

platform::FsResult<platform::FileInfo> FaultFileSystem::owned_as_told(
    const std::filesystem::path& path, platform::FsResult<platform::FileInfo> info) {
  // "X/" and "X" name one file.
  auto spelled = path.lexically_normal();
  // Normalising keeps a trailing slash, which leaves an empty filename; the parent of "X/" is then
  // "X". Entries in owned_by_someone_else are not normalised, so they must be stored in this form
  // to match.
  if (!spelled.has_filename() && spelled.has_parent_path()) spelled = spelled.parent_path();
  if (info && owned_by_someone_else.contains(spelled)) info->owner = someone_else();
  // Symbolic links keep their real mode. Errors pass through untouched, as both overrides need a
  // successful result.
  if (info && modes_not_kept && info->type != platform::FileType::Symlink) info->mode = *modes_not_kept;
  return info;
}

platform::FsResult<platform::FileInfo> FaultFileSystem::link_status(const std::filesystem::path& path) {
  return owned_as_told(path, real_.link_status(path));
}

platform::FsResult<platform::FileInfo> FaultFileSystem::status(const std::filesystem::path& path) {
  // Runs before the real lookup, so a callback can change what is at the path and have this call
  // see it.
  if (before_status) before_status(path);
  return owned_as_told(path, real_.status(path));
}

platform::FsResult<std::string> FaultFileSystem::read_file(const std::filesystem::path& path,
                                                           std::size_t limit) {
  if (before_read) before_read(path);
  return real_.read_file(path, limit);
}

platform::FsResult<std::string> FaultFileSystem::read_file_through_links(const std::filesystem::path& path,
                                                                         std::size_t limit) {
  if (before_read) before_read(path);
  return real_.read_file_through_links(path, limit);
}

platform::FsResult<std::unique_ptr<platform::WritableFile>> FaultFileSystem::create_exclusive(
    const std::filesystem::path& path, mode_t mode) {
  // Creation itself is not counted, and its mode goes straight to the real call without an entry
  // in the trail.
  auto file = real_.create_exclusive(path, mode);
  if (!file) return std::unexpected(file.error());
  return std::make_unique<FaultWritableFile>(std::move(*file), *this, path);
}

platform::FsStatus FaultFileSystem::replace(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
  // Runs even for a replace that is about to fail, and before the counter moves.
  if (before_replace) before_replace(to);
  if (hit(replaces, fail_replace_at)) return std::unexpected(EIO);
  auto replaced = real_.replace(from, to);
  if (replaced) trail.push_back("replace " + from.string() + " " + to.string());
  // The number counts every call, failed ones too: if the first replace fails and the second
  // succeeds, the second is "replaced-2". If the second fails, that crash never comes, because the
  // next call is already number 3.
  if (replaced && crash_at == "replaced-" + std::to_string(replaces)) die();
  return replaced;
}

platform::FsStatus FaultFileSystem::sync_directory(const std::filesystem::path& directory) {
  // Recorded first, so that flushes which then fail are listed as well.
  flushed_directories.push_back(directory);
  if (hit(flushes, fail_flush_at)) return std::unexpected(EIO);
  // A numbered failure is checked earlier, so a call listed in fail_flush_at answers EIO even when
  // another error is set here.
  if (directory_flush_error != 0) return std::unexpected(directory_flush_error);
  return real_.sync_directory(directory);
}

platform::FsStatus FaultFileSystem::create_directory(const std::filesystem::path& path, mode_t mode) {
  return real_.create_directory(path, mode);
}

platform::FsStatus FaultFileSystem::remove_file(const std::filesystem::path& path) {
  // The file stays on disk when the failure is injected.
  if (hit(removes, fail_remove_at)) return std::unexpected(EIO);
  return real_.remove_file(path);
}

platform::FsResult<std::unique_ptr<platform::OpenedFile>> FaultFileSystem::opened_as_told(
    const std::filesystem::path& path, platform::FsResult<std::unique_ptr<platform::OpenedFile>> opened) {
  if (!opened) return std::unexpected(opened.error());
  return std::make_unique<FaultOpenedFile>(std::move(*opened), *this, path);
}

platform::FsResult<std::unique_ptr<platform::OpenedFile>> FaultFileSystem::open_in_place(
    const std::filesystem::path& path) {
  if (before_open) before_open(path);
  return opened_as_told(path, real_.open_in_place(path));
}

platform::FsResult<std::vector<std::string>> FaultFileSystem::list_directory(
    const std::filesystem::path& path) {
  return real_.list_directory(path);
}

platform::FsResult<std::unique_ptr<platform::OpenedFile>> FaultFileSystem::open_lock_file(
    const std::filesystem::path& path) {
  // Does not call before_open, but the lock file is still wrapped, so its reads and mode changes
  // meet the same hooks and counters.
  return opened_as_told(path, real_.open_lock_file(path));
}

void FaultFileSystem::crash_point(std::string_view name) {
  // Declared outside the branch because name may come to view its characters, which must last
  // until the comparison with crash_at.
  std::string numbered;
  if (name == "temp-written") {
    numbered = std::string(name) + "-" + std::to_string(++temps_written);
    name = numbered;
  }
  // Sees the numbered name, such as "temp-written-1", and must run before the kill, after which
  // nothing more of this process runs.
  if (on_point) on_point(name);
  if (!crash_at.empty() && name == crash_at) die();
}

}  // namespace quillmark::testing
