#include "common/locations.h"

#include "common/utf8.h"

namespace quillmark {

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view relative) {
  std::string text = base.native();
  if (text.empty() || text.back() != '/') text.push_back('/');
  text.append(relative);
  return std::filesystem::path(std::move(text));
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
  return l;
}

}  // namespace quillmark
