/*
 * Builds the paths of the client folders and of the program's own data by string work alone; the
 * file system is never consulted. build_locations_under joins fixed relative parts onto a root
 * with join_path. without_dot_segments normalises a path from the pieces path_segments cuts, which
 * are views into the caller's text and must not outlive it.
 */
#include "common/locations.h"

#include <vector>

#include "common/utf8.h"

namespace quillmark {

// Plain text is appended because the path class's own `/` operator would drop `base` when
// `relative` starts with a slash. An empty `base` also gets the separator, so "" and "a" give
// "/a".
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view relative) {
  std::string text = base.native();
  if (text.empty() || text.back() != '/') text.push_back('/');
  text.append(relative);
  return std::filesystem::path(std::move(text));
}

std::vector<std::string_view> path_segments(std::string_view text) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view segment = text.substr(start, end - start);
    start = end + 1;
    if (!segment.empty() && segment != ".") segments.push_back(segment);
  }
  return segments;
}

std::filesystem::path without_dot_segments(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  const bool rooted = text.starts_with('/');
  std::vector<std::string_view> kept;
  for (const std::string_view segment : path_segments(text)) {
    if (segment != "..") {
      // A ".." cancels only a real name before it: "a/../../b" drops "a", keeps the second ".."
      // and gives "../b", while "/../a" gives "/a".
      kept.push_back(segment);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!rooted) {
      kept.push_back(segment);
    }
  }
  // A relative path that climbs back to where it started names that folder.
  if (kept.empty() && !rooted && !text.empty()) return std::filesystem::path(".");
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(kept[i]);
  }
  // With nothing kept, a rooted result is already "/", and a second slash would make it "//".
  if (!kept.empty() && text.ends_with('/')) out.push_back('/');
  return std::filesystem::path(std::move(out));
}

std::string path_text(const std::filesystem::path& path) {
  return to_valid_utf8(path.native());
}

ClientLocations build_locations_under(const std::filesystem::path& root) {
  ClientLocations l;
  l.home = root;
  l.claude_dir = join_path(root, ".claude");
  const auto local = join_path(root, ".local/share");
  const auto roaming = join_path(root, ".config");
  l.claude_desktop_dir = join_path(local, "Claude");
  l.claude_threep_dir = join_path(local, "Claude-3p");
  l.vscode_settings = join_path(roaming, "Code/User/settings.json");
  l.codex_dir = join_path(root, ".codex");
  l.data_dir = join_path(root, ".quillmark");
  l.sandbox = false;
  const FolderOrigin profile{"", root};
  l.claude_dir_origin = profile;
  l.codex_dir_origin = profile;
  l.desktop_dirs_origin = profile;
  l.vscode_settings_origin = profile;
  return l;
}

}  // namespace quillmark
