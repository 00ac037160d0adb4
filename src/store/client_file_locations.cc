#include "store/client_file_locations.h"

#include <vector>

#include "common/text.h"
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
constexpr const char* kClimbAfterLink =
    "{} 的路径中有 .. 跟在符号链接 {} 之后，不同客户端会把它当作不同的目录。请改用不含 .. 的路径。";
constexpr const char* kCodexDirNotUtf8 =
    "{} 的路径不是有效的 UTF-8 文本，Codex 的配置无法写下它。请改用只含 UTF-8 字符的路径。";
constexpr const char* kConfigDirHoldsNul =
    "{} 的路径中有空字符 \\u0000，系统只会用到它之前的部分。请改用不含空字符的路径。";
constexpr const char* kProfileCodexDirNotUtf8 =
    "用户目录的路径不是有效的 UTF-8 文本，Codex 的配置无法写下它。请将 CODEX_HOME 设为只含 UTF-8 "
    "字符的路径。";
constexpr const char* kSharedEntryFile =
    "本次导入的两个配置文件实为同一个文件 {}，无法分别写入，未修改配置。";
constexpr const char* kVscodeSetting = "VS Code 的 CLAUDE_CONFIG_DIR";
constexpr const char* kProfileFolder = "用户目录";

// How the sentences name where a folder came from.
std::string origin_label(const FolderOrigin& origin) {
  return origin.setting.empty() ? std::string(kProfileFolder) : origin.setting;
}

// The first folder of `written` that a ".." climbs out of while that folder is a symbolic link, or nothing.
// The system walks into the link and climbs from where it leads; a program that takes dot segments away
// first climbs from where the link stands. Each folder is looked at in its one form up to there, which is
// also where the system stands while no earlier ".." followed a link. A folder that cannot be looked at
// counts as none: a missing one is climbed out of in the one form, as everywhere else.
std::optional<std::filesystem::path> link_climbed_out_of(platform::FileSystem& fs,
                                                         const std::filesystem::path& written) {
  const std::string_view text = written.native();
  if (!text.starts_with('/')) return std::nullopt;
  std::string folder;               // the one form so far; empty for the root
  std::vector<std::size_t> starts;  // where each of its segments starts
  for (const std::string_view segment : path_segments(text)) {
    if (segment != "..") {
      starts.push_back(folder.size());
      folder.push_back('/');
      folder.append(segment);
      continue;
    }
    if (starts.empty()) continue;  // the root is its own parent
    if (auto info = fs.link_status(folder); info && info->type == platform::FileType::Symlink)
      return std::filesystem::path(folder);
    folder.resize(starts.back());
    starts.pop_back();
  }
  return std::nullopt;
}

// The sentence when the folder's spelling names one folder for the system and another without its dot
// segments.
Status refuse_climb_after_link(platform::FileSystem& fs, const FolderOrigin& origin) {
  if (auto link = link_climbed_out_of(fs, origin.written))
    return fail(fill(kClimbAfterLink, {origin_label(origin), path_text(*link)}));
  return {};
}

// Codex's configuration names files of its folder in TOML text, which is UTF-8: a folder whose name is
// not would be written as another folder's name.
Status refuse_codex_dir_not_utf8(const ClientLocations& locations) {
  if (is_valid_utf8(locations.codex_dir.native())) return {};
  if (locations.codex_dir_origin.setting.empty()) return fail(kProfileCodexDirNotUtf8);
  return fail(fill(kCodexDirNotUtf8, {locations.codex_dir_origin.setting}));
}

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
  // Settings text may hold a NUL where no path can: the system would take the folder only up to it.
  if (text.find('\0') != std::string::npos) return fail(fill(kConfigDirHoldsNul, {kVscodeSetting}));
  locations.claude_dir = without_dot_segments(text);
  locations.claude_dir_origin = FolderOrigin{kVscodeSetting, text};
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

// The files an import of the client writes, in the order it plans them.
std::vector<EntryKind> written_kinds(Client client) {
  switch (client) {
    case Client::Claude:
      return {EntryKind::ClaudeSettings};
    case Client::ClaudeVscode:
      return {EntryKind::ClaudeSettings, EntryKind::ClaudeVscode};
    case Client::ClaudeDesktop:
      return {EntryKind::ClaudeDesktopProfile, EntryKind::ClaudeDesktopMeta, EntryKind::ClaudeThreepConfig,
              EntryKind::ClaudeDesktopConfig};
    case Client::Codex:
    case Client::CodexDesktop:
      return {EntryKind::CodexCatalog, EntryKind::CodexConfig};
  }
  return {};
}

// Which file the system reaches at a path: the file itself when it is there, else the nearest folder on the
// way that is, with the rest of the path below it. The paths are in their one form, so the rest names one
// place below that folder.
struct ReachedFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string rest;

  bool operator==(const ReachedFile&) const = default;
};

// Nothing when not even the root can be looked at, or for a relative path.
std::optional<ReachedFile> reached_file(platform::FileSystem& fs, const std::filesystem::path& path) {
  std::string folder = path.native();
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  if (!folder.starts_with('/')) return std::nullopt;
  std::string rest;
  while (true) {
    if (auto info = fs.status(folder)) return ReachedFile{info->device, info->inode, std::move(rest)};
    if (folder == "/") return std::nullopt;
    const auto slash = folder.rfind('/');
    const std::string name = folder.substr(slash + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    folder.resize(slash == 0 ? 1 : slash);
  }
}

}  // namespace

Result<ClientLocations> restore_locations(
    platform::FileSystem& fs, const ClientLocations& locations, Client client,
    const std::function<std::optional<std::string>()>& recorded_claude_settings) {
  auto resolved = resolve_client_locations(fs, locations, client);
  if (resolved) return std::move(resolved->locations);
  // Only settings that cannot be read leave the Claude folder open; the folder of the settings themselves
  // never depends on what they say.
  if (client != Client::ClaudeVscode || !refuse_climb_after_link(fs, locations.vscode_settings_origin) ||
      read_vscode_settings(fs, locations)) {
    return fail(resolved.error());
  }
  const auto recorded = recorded_claude_settings();
  if (!recorded) return fail(resolved.error());
  ClientLocations out = locations;
  // The folder found at start-up is recorded as its text, which is not the path when its name is not UTF-8.
  if (*recorded != path_text(entry_file_path(locations, EntryKind::ClaudeSettings))) {
    constexpr std::string_view kFile = "/settings.json";
    // A manifest is file text too: a NUL in it would cut the folder where the system reads it.
    if (!recorded->starts_with('/') || !recorded->ends_with(kFile) ||
        recorded->find('\0') != std::string::npos) {
      return fail(resolved.error());
    }
    const std::string folder = recorded->substr(0, recorded->size() - kFile.size());
    out.claude_dir = without_dot_segments(folder.empty() ? "/" : folder);
    out.claude_dir_origin = FolderOrigin{kVscodeSetting, folder};
  }
  if (auto refused = refuse_climb_after_link(fs, out.claude_dir_origin); !refused)
    return fail(refused.error());
  return out;
}

Status refuse_shared_entry_file(platform::FileSystem& fs, const ClientLocations& locations, Client client) {
  std::vector<std::filesystem::path> paths;
  std::vector<std::optional<ReachedFile>> reached;
  for (EntryKind kind : written_kinds(client)) {
    paths.push_back(entry_file_path(locations, kind));
    reached.push_back(reached_file(fs, paths.back()));
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
      const bool same = reached[i] && reached.back()
                            ? *reached[i] == *reached.back()
                            : without_dot_segments(paths[i]) == without_dot_segments(paths.back());
      if (same) return fail(fill(kSharedEntryFile, {path_text(paths.back())}));
    }
  }
  return {};
}

Result<ResolvedLocations> resolve_client_locations(platform::FileSystem& fs, const ClientLocations& locations,
                                                   Client client) {
  ResolvedLocations out{locations, std::nullopt};
  // Each folder's spelling is looked at before anything below it is read.
  if (client == Client::Claude) {
    if (auto refused = refuse_climb_after_link(fs, locations.claude_dir_origin); !refused)
      return fail(refused.error());
  } else if (client == Client::Codex || client == Client::CodexDesktop) {
    if (auto refused = refuse_climb_after_link(fs, locations.codex_dir_origin); !refused)
      return fail(refused.error());
    if (auto refused = refuse_codex_dir_not_utf8(locations); !refused) return fail(refused.error());
  } else if (client == Client::ClaudeVscode) {
    if (auto refused = refuse_climb_after_link(fs, locations.vscode_settings_origin); !refused)
      return fail(refused.error());
    auto settings = read_vscode_settings(fs, locations);
    if (!settings) return fail(settings.error());
    if (auto applied = apply_vscode_claude_dir(*settings, out.locations); !applied)
      return fail(applied.error());
    if (auto refused = refuse_climb_after_link(fs, out.locations.claude_dir_origin); !refused)
      return fail(refused.error());
    out.vscode_settings = std::move(*settings);
  } else if (client == Client::ClaudeDesktop) {
    if (auto refused = refuse_climb_after_link(fs, locations.desktop_dirs_origin); !refused)
      return fail(refused.error());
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
