#include "app/client_locations.h"

#include "common/text.h"

namespace quillmark::app {

namespace {

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// A folder in its one form and where it was named.
struct NamedFolder {
  std::filesystem::path folder;
  FolderOrigin origin;
};

// `relative` below the profile folder, which was written as `origin` says.
NamedFolder below_profile(const std::filesystem::path& home, const FolderOrigin& origin,
                          std::string_view relative) {
  return {join_path(home, relative), origin};
}

// The variable's folder as it names it.
NamedFolder named_by(std::string_view name, const std::string& value) {
  return {without_dot_segments(value), FolderOrigin{std::string(name), value}};
}

// An XDG folder counts only when it is absolute; a relative value is ignored, not refused.
NamedFolder xdg_folder(const platform::Environment& environment, std::string_view name,
                       const std::filesystem::path& home, const FolderOrigin& profile,
                       std::string_view fallback) {
  if (auto value = environment.variable(name); value && is_absolute(*value)) return named_by(name, *value);
  return below_profile(home, profile, fallback);
}

// The variable's folder when it is set to an absolute path, the default when it is unset or empty, else the
// sentence naming the variable.
Result<NamedFolder> read_dir_override(const platform::Environment& environment, std::string_view name,
                                      NamedFolder fallback) {
  const auto value = environment.variable(name);
  if (!value || value->empty()) return fallback;
  if (is_absolute(*value)) return named_by(name, *value);
  return fail(fill("{} 必须是绝对路径。", {name}));
}

}  // namespace

Result<ClientLocations> discover_client_locations(const platform::Environment& environment) {
  // The system does not walk through a missing folder: "~/.claude/missing/.." reads as empty, yet a write
  // that makes "missing" first lands on ~/.claude. Each folder is taken in its one form before anything
  // reads or writes below it; how it was written is kept beside it.
  const auto written_home = environment.profile_folder();
  if (!written_home) return fail("无法找到用户目录，配置尚未写入。");
  const std::filesystem::path home = without_dot_segments(*written_home);
  const FolderOrigin profile{"", *written_home};

  ClientLocations l = build_locations_under(home);

  auto claude = read_dir_override(environment, "CLAUDE_CONFIG_DIR", below_profile(home, profile, ".claude"));
  if (!claude) return fail(claude.error());
  l.claude_dir = claude->folder;
  l.claude_dir_origin = claude->origin;

  auto codex = read_dir_override(environment, "CODEX_HOME", below_profile(home, profile, ".codex"));
  if (!codex) return fail(codex.error());
  l.codex_dir = codex->folder;
  l.codex_dir_origin = codex->origin;

  auto local = read_dir_override(environment, "LOCALAPPDATA",
                                 xdg_folder(environment, "XDG_DATA_HOME", home, profile, ".local/share"));
  if (!local) return fail(local.error());
  l.claude_desktop_dir = join_path(local->folder, "Claude");
  l.claude_threep_dir = join_path(local->folder, "Claude-3p");
  l.desktop_dirs_origin = local->origin;

  auto roaming = read_dir_override(environment, "APPDATA",
                                   xdg_folder(environment, "XDG_CONFIG_HOME", home, profile, ".config"));
  if (!roaming) return fail(roaming.error());
  l.vscode_settings = join_path(roaming->folder, "Code/User/settings.json");
  l.vscode_settings_origin = roaming->origin;

  l.sandbox = false;
  return l;
}

}  // namespace quillmark::app
