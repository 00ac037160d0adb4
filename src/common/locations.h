// Where the clients keep their configuration and where the program keeps its own data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Where a client folder was named, as it was written there: a program that walks the written path and one
// that first takes its dot segments away reach the same folder only while no ".." follows a link, so the
// spelling is kept beside the one form for the checks made before a client's files are read or written.
struct FolderOrigin {
  // The location variable or setting that named the folder ("CODEX_HOME", "XDG_DATA_HOME", "VS Code 的
  // CLAUDE_CONFIG_DIR"); empty when the folder lies below the profile folder as its default.
  std::string setting;
  // The setting's value, or the profile folder, as written (dot segments kept).
  std::filesystem::path written;

  bool operator==(const FolderOrigin&) const = default;
};

// Paths are kept as the operating system gives them (bytes on this platform); they become text only
// where they are shown or stored, through path_text().
struct ClientLocations {
  std::filesystem::path home;
  std::filesystem::path claude_dir;
  std::filesystem::path claude_desktop_dir;
  std::filesystem::path claude_threep_dir;
  std::filesystem::path vscode_settings;
  std::filesystem::path codex_dir;
  std::filesystem::path data_dir;
  bool sandbox = false;
  FolderOrigin claude_dir_origin;
  FolderOrigin codex_dir_origin;
  FolderOrigin desktop_dirs_origin;  // of claude_desktop_dir and claude_threep_dir
  FolderOrigin vscode_settings_origin;

  bool operator==(const ClientLocations&) const = default;
};

// Appends `relative` as written (its own slashes kept), with one separator between the two unless
// `base` already ends in one.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view relative);

// The segments of a path between its separators, the empty ones and "." left out; ".." segments stay.
std::vector<std::string_view> path_segments(std::string_view text);

// The one form of a path: every "." segment taken away, and every ".." together with the segment before
// it, whether that folder exists or not (a ".." at the root stays at the root, one at the start of a
// relative path stays). Repeated separators become one; a separator at the end stays when the path ended
// in one. So "/h/.claude/missing/..", "/h/missing/../.claude" and "/h/.claude/./" all name /h/.claude.
std::filesystem::path without_dot_segments(const std::filesystem::path& path);

// The path as UTF-8 text, with U+FFFD where the bytes are not valid UTF-8.
std::string path_text(const std::filesystem::path& path);

// The default layout under `root`, as if no variable were set. The application-data folders follow
// this platform's defaults: `root`/.local/share for local data and `root`/.config for roaming data. Every
// origin is the profile folder, written as `root`.
ClientLocations build_locations_under(const std::filesystem::path& root);

}  // namespace quillmark
