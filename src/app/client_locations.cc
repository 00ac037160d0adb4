#include "app/client_locations.h"

#include "common/text.h"

namespace quillmark::app {

namespace {

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// An XDG folder counts only when it is absolute; a relative value is ignored, not refused.
std::filesystem::path xdg_folder(const platform::Environment& environment, std::string_view name,
                                 const std::filesystem::path& home, std::string_view fallback) {
  if (auto value = environment.variable(name); value && is_absolute(*value))
    return without_dot_segments(*value);
  return join_path(home, fallback);
}

// The variable's path in its one form when it is set to an absolute path, the default when it is unset or
// empty, else the sentence naming the variable.
Result<std::filesystem::path> read_dir_override(const platform::Environment& environment,
                                                std::string_view name,
                                                const std::filesystem::path& fallback) {
  const auto value = environment.variable(name);
  if (!value || value->empty()) return fallback;
  if (is_absolute(*value)) return without_dot_segments(*value);
  return fail(fill("{} 必须是绝对路径。", {name}));
}

}  // namespace

Result<ClientLocations> discover_client_locations(const platform::Environment& environment) {
  // The system does not walk through a missing folder: "~/.claude/missing/.." reads as empty, yet a write
  // that makes "missing" first lands on ~/.claude. Each folder is taken in its one form before anything
  // reads or writes below it.
  auto home = environment.profile_folder();
  if (!home) return fail("无法找到用户目录，配置尚未写入。");
  home = without_dot_segments(*home);

  ClientLocations l = build_locations_under(*home);

  auto claude = read_dir_override(environment, "CLAUDE_CONFIG_DIR", l.claude_dir);
  if (!claude) return fail(claude.error());
  l.claude_dir = *claude;

  auto codex = read_dir_override(environment, "CODEX_HOME", l.codex_dir);
  if (!codex) return fail(codex.error());
  l.codex_dir = *codex;

  auto local = read_dir_override(environment, "LOCALAPPDATA",
                                 xdg_folder(environment, "XDG_DATA_HOME", *home, ".local/share"));
  if (!local) return fail(local.error());
  l.claude_desktop_dir = join_path(*local, "Claude");
  l.claude_threep_dir = join_path(*local, "Claude-3p");

  auto roaming =
      read_dir_override(environment, "APPDATA", xdg_folder(environment, "XDG_CONFIG_HOME", *home, ".config"));
  if (!roaming) return fail(roaming.error());
  l.vscode_settings = join_path(*roaming, "Code/User/settings.json");

  l.sandbox = false;
  return l;
}

}  // namespace quillmark::app
