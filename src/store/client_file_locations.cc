#include "store/client_file_locations.h"

#include <vector>

#include "common/utf8.h"
#include "store/file_primitives.h"
#include "store/vscode_settings.h"

namespace quillmark::store {

namespace {

constexpr const char* kEnvListNotArray = "claudeCode.environmentVariables 必须是数组。";
constexpr const char* kDuplicateConfigDir = "VS Code 中有重复的 CLAUDE_CONFIG_DIR，请合并后再导入。";
constexpr const char* kConfigDirNotString = "VS Code 的 CLAUDE_CONFIG_DIR 必须是字符串。";
constexpr const char* kConfigDirNotAbsolute =
    "VS Code 的 CLAUDE_CONFIG_DIR 必须是绝对路径，不能使用 ~ 或相对路径。";
constexpr const char* kDesktopDirInvalid = "Claude 数据目录无效。";
constexpr const char* kSeveralDesktopDirs =
    "检测到多个 Claude 桌面配置目录，无法确定正在使用的安装。请先确认客户端数据目录。";

// True when the element is an object whose "name" is the string "CLAUDE_CONFIG_DIR".
bool is_claude_config_dir_entry(const Json& element) {
  if (!element.is_object()) return false;
  auto name = element.find("name");
  return name != element.end() && name->is_string() &&
         name->get_ref<const std::string&>() == "CLAUDE_CONFIG_DIR";
}

Status apply_vscode_claude_dir(const Json& settings, ClientLocations& locations) {
  auto list = settings.find("claudeCode.environmentVariables");
  if (list == settings.end()) return {};
  if (!list->is_array()) return fail(kEnvListNotArray);
  const Json* found = nullptr;
  for (const Json& element : *list) {
    if (!is_claude_config_dir_entry(element)) continue;
    if (found != nullptr) return fail(kDuplicateConfigDir);
    found = &element;
  }
  if (found == nullptr) return {};
  auto value = found->find("value");
  if (value == found->end() || !value->is_string()) return fail(kConfigDirNotString);
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return {};
  // No trimming and no "~" expansion, so that what VS Code passes on is what is used; only its dot
  // segments go, as for the folders found at start-up.
  if (text.front() != '/') return fail(kConfigDirNotAbsolute);
  locations.claude_dir = without_dot_segments(text);
  return {};
}

// The folder that holds `directory`, ignoring separators at its end; nothing for the root.
std::optional<std::filesystem::path> containing_folder(const std::filesystem::path& directory) {
  std::string text = directory.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto slash = text.rfind('/');
  if (slash == std::string::npos || text == "/") return std::nullopt;
  if (slash == 0) return std::filesystem::path("/");
  return std::filesystem::path(text.substr(0, slash));
}

// True when the folder holds a claude_desktop_config.json file or a "configLibrary" folder.
bool looks_like_claude_desktop_dir(platform::FileSystem& fs, const std::filesystem::path& directory) {
  return names_regular_file(fs, join_path(directory, "claude_desktop_config.json")) ||
         names_directory(fs, join_path(directory, "configLibrary"));
}

// The entry's path when the folder `name` under `parent` may be Claude Desktop's data folder.
std::optional<std::filesystem::path> is_claude_desktop_candidate(platform::FileSystem& fs,
                                                                 const std::filesystem::path& parent,
                                                                 std::string_view name, bool threep) {
  auto path = join_path(parent, name);
  if (!names_directory(fs, path)) return std::nullopt;
  if (!is_valid_utf8(name)) return std::nullopt;
  if (!name.starts_with("Claude")) return std::nullopt;
  if ((name.find("-3p") != std::string_view::npos) != threep) return std::nullopt;
  if (!looks_like_claude_desktop_dir(fs, path)) return std::nullopt;
  return path;
}

// The "Claude" (or, when `threep`, "Claude-3p") folder under `parent`: the default when it is a directory,
// else the one candidate folder, else the default; several candidates give the sentence.
Result<std::filesystem::path> choose_claude_desktop_dir(platform::FileSystem& fs,
                                                        const std::filesystem::path& parent, bool threep) {
  auto fallback = join_path(parent, threep ? "Claude-3p" : "Claude");
  if (names_directory(fs, fallback)) return fallback;
  auto names = fs.list_directory(parent);
  std::vector<std::filesystem::path> candidates;
  if (names) {
    for (const auto& name : *names) {
      if (auto path = is_claude_desktop_candidate(fs, parent, name, threep))
        candidates.push_back(std::move(*path));
    }
  }
  if (candidates.size() > 1) return fail(kSeveralDesktopDirs);
  if (candidates.size() == 1) return candidates.front();
  return fallback;
}

}  // namespace

Result<ResolvedLocations> resolve_client_locations(platform::FileSystem& fs, const ClientLocations& locations,
                                                   Client client) {
  ResolvedLocations out{locations, std::nullopt};
  if (client == Client::ClaudeVscode) {
    auto settings = read_vscode_settings(fs, locations);
    if (!settings) return fail(settings.error());
    if (auto applied = apply_vscode_claude_dir(*settings, out.locations); !applied)
      return fail(applied.error());
    out.vscode_settings = std::move(*settings);
  } else if (client == Client::ClaudeDesktop) {
    auto parent = containing_folder(out.locations.claude_desktop_dir);
    if (!parent) return fail(kDesktopDirInvalid);
    auto desktop = choose_claude_desktop_dir(fs, *parent, false);
    if (!desktop) return fail(desktop.error());
    auto threep = choose_claude_desktop_dir(fs, *parent, true);
    if (!threep) return fail(threep.error());
    out.locations.claude_desktop_dir = std::move(*desktop);
    out.locations.claude_threep_dir = std::move(*threep);
  }
  return out;
}

Result<ClientLocations> effective_locations(platform::FileSystem& fs, const ClientLocations& locations,
                                            Client client) {
  auto resolved = resolve_client_locations(fs, locations, client);
  if (!resolved) return fail(resolved.error());
  return std::move(resolved->locations);
}

}  // namespace quillmark::store
