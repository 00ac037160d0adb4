#include "store/walk_back.h"

#include "common/text.h"
#include "store/file_primitives.h"

namespace quillmark::store {

namespace {

constexpr const char* kCannotRemoveMarker = "无法恢复 {}。";
constexpr const char* kMarkerNotPutBack = "未能还原原配置备份，写入后核对失败。";
constexpr const char* kCannotSetMode = "无法设置 {} 的文件权限，请检查文件权限后重试。";

// True when the file has the mode that goes back with the entry's old text, or the entry recorded none.
bool has_recorded_mode(platform::FileSystem& fs, const Entry& entry, const std::filesystem::path& path) {
  return !entry.before || !entry.mode || regular_file_mode(fs, path) == entry.mode;
}

}  // namespace

Status put_back_backup_marker(platform::FileSystem& fs, const std::filesystem::path& marker,
                              const std::optional<std::string>& prior_text) {
  if (auto refused = refuse_symlink(fs, marker); !refused) return refused;
  // A marker that cannot be read, one torn in the middle of a character among them, is put back all the same.
  if (auto current = read_config_text(fs, marker); current && *current == prior_text) return {};
  if (!prior_text) {
    if (!remove_file_checked(fs, marker)) return fail(fill(kCannotRemoveMarker, {path_text(marker)}));
    return {};
  }
  return write_and_read_back(fs, marker, *prior_text, FileOwner::Program, kMarkerNotPutBack);
}

Status walk_back(platform::FileSystem& fs, const WalkBack& walk, const WalkBackSentences& sentences) {
  const std::vector<Entry>& entries = walk.entries;
  std::size_t number = 0;
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Entry& entry = entries[i];
    const std::filesystem::path& path = walk.files[i];
    auto current = read_config_text(fs, path);
    if (!current) return fail(current.error());
    if (*current != walk.expected[i]) return fail(std::string(sentences.changed_meanwhile));
    if (!entry.before) {
      if (current->has_value() && !remove_file_checked(fs, path))
        return fail(fill(sentences.cannot_remove, {path_text(path)}));
    } else if (*current != entry.before) {
      if (auto written = write_file_atomically(fs, path, *entry.before, FileOwner::Client, entry.mode);
          !written) {
        return written;
      }
    } else if (!has_recorded_mode(fs, entry, path) && !set_mode_in_place(fs, path, *entry.mode)) {
      // The old text is back, but not yet the mode it had: a walk stopped between the two left it so.
      return fail(fill(kCannotSetMode, {path_text(path)}));
    }
    fs.crash_point(std::string(walk.step) + "-" + std::to_string(++number));
  }
  // A write that reported success is no proof that the text arrived: the marker is all that still leads
  // back to the old texts and their modes, so it goes only once every file holds its own.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto current = read_config_text(fs, walk.files[i]);
    if (!current || *current != entries[i].before || !has_recorded_mode(fs, entries[i], walk.files[i]))
      return fail(std::string(sentences.verify_failed));
  }
  if (walk.keep_marker) return {};
  auto marker = read_config_text(fs, walk.marker_file);
  if (!marker) return fail(marker.error());
  if (!*marker || **marker != walk.marker_text) return fail(std::string(sentences.marker_changed));
  if (!remove_file_checked(fs, walk.marker_file)) return fail(std::string(sentences.marker_not_cleared));
  return {};
}

}  // namespace quillmark::store
