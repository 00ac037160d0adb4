#include "setup/client_probe.h"

#include "common/text.h"
#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "setup/version.h"
#include "store/file_primitives.h"

namespace quillmark::setup {

namespace {

using platform::FileType;

constexpr const char* kNotFound =
    "未在常用位置检测到{}。可以先保存配置；安装或打开支持此配置的版本后才能验证生效。";
constexpr const char* kOldClaudeCode =
    "检测到旧版 Claude Code 1.x：可读取中转站和默认模型，但不支持所选模型菜单。请升级 Claude Code "
    "后再使用多模型选择。";
constexpr const char* kManualVersion = "已定位配置目录；此系统上的客户端版本需手动确认。";
constexpr const char* kVscodeNote =
    "写入 VS Code 默认用户配置，并同步 Claude Code 模型设置。自定义 VS Code Profile、Remote SSH 和 WSL "
    "需要在对应环境配置。";
constexpr const char* kCodexShared = "Codex 桌面版和终端版共用配置；导入与恢复会同时影响两者的本地会话。";
constexpr const char* kPolicyBlocked =
    "Claude 桌面版的推理服务由组织管理，本地导入不会生效。请由管理员调整网关配置。";

constexpr std::string_view kPolicyKey = "SOFTWARE\\Policies\\Claude";
constexpr std::string_view kPolicyValueName = "inferenceProvider";
constexpr std::string_view kExtensionPrefix = "anthropic.claude-code-";
constexpr std::size_t kVersionOutputLimit = 8192;

// The extension's declared version, or nothing when package.json is unreadable or declares none.
std::optional<std::string> extension_version(platform::FileSystem& files,
                                             const std::filesystem::path& folder) {
  // An extension's manifest is the editor's own file, never one the program edits: it is read through a
  // link, but no further than a manifest could sensibly reach.
  auto bytes = files.read_file_through_links(join_path(folder, "package.json"), kMaxExtensionManifestBytes);
  if (!bytes || bytes->size() > kMaxExtensionManifestBytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto parsed = formats::json::parse_json_strict(*bytes);
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  auto version = parsed->value.find("version");
  if (version == parsed->value.end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

// Where "claude" and "codex" are looked for, in order: the PATH entries (split on ":"), the profile folder's
// ".local/bin", then npm's global folder ($NPM_CONFIG_PREFIX/bin when that is absolute, else the profile
// folder's ".npm-global/bin"). Relative and empty entries are kept here and skipped by the search.
std::vector<std::filesystem::path> executable_search_folders(const platform::Environment& environment,
                                                             const std::filesystem::path& home) {
  std::vector<std::filesystem::path> folders;
  if (auto path = environment.variable("PATH")) {
    for (std::string_view entry : split(*path, ':')) folders.emplace_back(std::string(entry));
  }
  folders.push_back(join_path(home, ".local/bin"));
  auto prefix = environment.variable("NPM_CONFIG_PREFIX");
  if (prefix && std::filesystem::path(*prefix).is_absolute()) {
    folders.push_back(join_path(*prefix, "bin"));
  } else {
    folders.push_back(join_path(home, ".npm-global/bin"));
  }
  return folders;
}

// True for a regular file (links followed) with an execute bit.
bool is_executable_file(platform::FileSystem& files, const std::filesystem::path& candidate) {
  auto info = files.status(candidate);
  return info && info->type == FileType::Regular && (info->mode & 0111) != 0;
}

// The first folder's program, skipping every folder that is not an absolute path. Programs here carry no
// extension: the candidate is the bare name.
std::optional<std::filesystem::path> find_client_executable(platform::FileSystem& files,
                                                            const std::vector<std::filesystem::path>& folders,
                                                            std::string_view name) {
  for (const auto& folder : folders) {
    if (!folder.is_absolute()) continue;
    auto candidate = join_path(folder, name);
    if (is_executable_file(files, candidate)) return candidate;
  }
  return std::nullopt;
}

// The version the program prints for "--version", or nothing when it does not start, fails, runs past two
// seconds, prints more than 8,192 bytes or text that is not UTF-8, or prints no version word.
std::optional<std::string> run_version(platform::Processes& processes, const std::filesystem::path& program) {
  platform::CaptureRequest request;
  request.program = program;
  request.arguments = {"--version"};
  request.extra_environment = {{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
  request.time_limit = std::chrono::seconds(2);
  request.poll_interval = std::chrono::milliseconds(20);
  request.output_limit = kVersionOutputLimit;
  const platform::CapturedRun run = processes.run_captured(request);
  if (run.outcome != platform::CapturedRun::Outcome::Exited || run.exit_code != 0) return std::nullopt;
  if (run.output.size() > kVersionOutputLimit || !is_valid_utf8(run.output)) return std::nullopt;
  return first_version_word(run.output);
}

struct ExtensionScan {
  bool installed = false;
  std::optional<std::string> version;  // the greatest package.json version
};

// The Claude Code extension folders under the profile folder's ".vscode/extensions".
ExtensionScan scan_vscode_extensions(platform::FileSystem& files, const std::filesystem::path& home) {
  ExtensionScan scan;
  const auto folder = join_path(home, ".vscode/extensions");
  auto names = files.list_directory(folder);
  if (!names) return scan;
  for (const auto& name : *names) {
    if (!name.starts_with(kExtensionPrefix)) continue;
    scan.installed = true;
    auto version = extension_version(files, join_path(folder, name));
    // On a tie the version found first stays.
    if (version && (!scan.version || compare_versions_lenient(*version, *scan.version) > 0)) {
      scan.version = std::move(version);
    }
  }
  return scan;
}

// Keeps readable string, expandable-string and DWORD values.
bool is_policy_value_type(const platform::PolicyValue& value) {
  using Type = platform::PolicyValueType;
  return value.readable &&
         (value.type == Type::String || value.type == Type::ExpandString || value.type == Type::Dword);
}

// True when the first policy hive that holds a value of a kept type names "inferenceProvider" (ASCII case
// ignored); the value's data is never looked at.
bool policy_manages_inference(const platform::PolicySource& policy) {
  for (auto hive : {platform::PolicyHive::LocalMachine, platform::PolicyHive::CurrentUser}) {
    auto values = policy.values(hive, kPolicyKey);
    if (!values) continue;
    bool any_kept = false;
    bool names_provider = false;
    for (const auto& value : *values) {
      if (!is_policy_value_type(value)) continue;
      any_kept = true;
      if (equals_ignoring_ascii_case(value.name, kPolicyValueName)) names_provider = true;
    }
    // The first hive that holds any policy value decides alone.
    if (any_kept) return names_provider;
  }
  return false;
}

CompatibilityReport probe_program(const platform::Platform& platform, const ClientLocations& locations,
                                  std::string_view name) {
  CompatibilityReport report;
  auto program = find_client_executable(
      platform.files, executable_search_folders(platform.environment, locations.home), name);
  report.installed = program.has_value();
  if (program) report.version = run_version(platform.processes, *program);
  return report;
}

}  // namespace

Json compatibility_report_to_json(const CompatibilityReport& report) {
  Json out = Json::object();
  out["installed"] = report.installed;
  out["version"] = optional_json(report.version);
  out["warnings"] = report.warnings;
  out["blocked"] = optional_json(report.blocked);
  return out;
}

CompatibilityReport probe_client_compatibility(const platform::Platform& platform,
                                               const ClientLocations& locations, Client client) {
  CompatibilityReport report;
  switch (client) {
    case Client::Claude:
      report = probe_program(platform, locations, "claude");
      if (report.version && report.version->starts_with("1.")) report.warnings.push_back(kOldClaudeCode);
      break;
    case Client::Codex:
      report = probe_program(platform, locations, "codex");
      report.warnings.push_back(kCodexShared);
      break;
    case Client::ClaudeDesktop:
      report.installed = store::names_directory(platform.files, locations.claude_desktop_dir);
      report.warnings.push_back(kManualVersion);
      if (policy_manages_inference(platform.policy)) report.blocked = kPolicyBlocked;
      break;
    case Client::ClaudeVscode: {
      auto scan = scan_vscode_extensions(platform.files, locations.home);
      report.installed = scan.installed;
      report.version = std::move(scan.version);
      report.warnings.push_back(kVscodeNote);
      break;
    }
    case Client::CodexDesktop:
      report.installed = store::names_directory(platform.files, locations.codex_dir);
      report.warnings.push_back(kManualVersion);
      report.warnings.push_back(kCodexShared);
      break;
  }
  if (!report.installed) {
    report.warnings.insert(report.warnings.begin(), fill(kNotFound, {client_label(client)}));
  }
  return report;
}

}  // namespace quillmark::setup
