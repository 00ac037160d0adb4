#include "setup/preview.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "formats/toml/toml_document.h"
#include "formats/toml/toml_value.h"
#include "gateway/claude_env.h"
#include "gateway/managed_keys.h"
#include "gateway/switch_value.h"
#include "patch/toml_patch.h"
#include "setup/client_probe.h"
#include "setup/version.h"
#include "store/backup_manifest.h"
#include "store/client_file_locations.h"
#include "store/codex_writer.h"
#include "store/entry_kind.h"
#include "store/file_primitives.h"
#include "store/vscode_settings.h"
#include "store/web_search.h"

namespace quillmark::setup {

namespace {

using gateway::check_setup_options;
using gateway::is_compat_env_key;
using gateway::is_env_var_truthy;
using gateway::is_managed_env_key;
using gateway::is_truthy;
using gateway::resolve_role_models;
using gateway::RoleModels;
using gateway::SelectionPlan;
using gateway::State;
using gateway::state_word;

constexpr const char* kInvalidSettings = "Claude Code 设置不是有效 JSON，配置尚未写入。";
constexpr const char* kSettingsNotObject = "Claude Code 设置及 env 必须是 JSON 对象，未修改配置。";

// Claude Code details and warnings.
constexpr const char* kRolesDetail = "轻量后台任务：{}；子代理：{}。";
constexpr const char* kNoSubagentModel = "遵循子代理自身配置／当前会话";
constexpr const char* kAliasDetail = "{} 别名：{}";
constexpr const char* kAutoModeDetail = "第三方网关关闭自动模式的服务端分类检查；保留权限审批设置。";
constexpr const char* kLocationDetail = "配置位置：{}";
constexpr const char* kHaikuIsDefault =
    "轻量后台任务也使用默认模型，费用按该模型计算；可在高级设置中选择已勾选的轻量模型。";
constexpr const char* kLocalOverrides =
    "项目设置、组织管理策略和启动命令仍可能覆盖本机设置；重新启动客户端后可在 /context 检查实际 MCP "
    "占用。设置了 alwaysLoad 的工具仍会提前加载。";
constexpr const char* kSharedRestorePoint =
    "终端与 VS Code 共用 Claude Code "
    "设置，另一入口也已有恢复点；恢复时请检查共享文件，避免覆盖后来导入的线路。";

// Tool search.
constexpr const char* kMessagesUnsupported =
    "这些模型尚不支持当前客户端的对话协议：{}。请选择其他模型或客户端。";
constexpr const char* kForcedUnsupported =
    "所选模型包含已确认不支持工具按需加载的线路，请使用自动模式或关闭。";
constexpr const char* kStateUnknown =
    "所选模型尚未全部完成工具按需加载验证。自动模式会完整加载 MCP "
    "定义，可能增加起始上下文；连接器不会偷偷发送收费测试请求。";
constexpr const char* kStateUnsupported =
    "所选模型包含不支持工具按需加载的线路，将完整加载 MCP 工具定义；工具较多时起始上下文会增大。";
constexpr const char* kManualEnabled =
    "你已手动开启未经验证的工具按需加载；若对话或工具调用失败，请切回自动模式重新导入。";
constexpr const char* kDesktopVersion =
    "无法自动确认 Claude 桌面版版本；请使用 1.40609.0 "
    "或更新版本。旧版可能忽略按需加载开关或同时启用其他实验协议。";

// Claude Code settings.
constexpr const char* kKeptSettings =
    "检测到原有思考强度、上下文或实验兼容设置，已保留；若来自旧线路，可能限制模型能力或增加费用。";
constexpr const char* kProcessWrapper =
    "VS Code 使用自定义 Claude 启动器；其版本、启动参数和环境可能覆盖本次设置，请重新加载窗口后确认。";
constexpr const char* kToolSearchDenied =
    "本机权限禁止了 ToolSearch，已保留该权限规则。工具将完整加载；如需按需加载，请先调整权限再重新导入。";
constexpr const char* kBetasOff =
    "本机禁用了实验性功能，工具按需加载无法生效。已保留你的设置；如需启用，请调整 "
    "CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS 后重新导入。";
constexpr const char* kBelowToolSearchVersion =
    "此 Claude Code 版本不在原生工具搜索开关支持范围内，请升级到最新版本后重新导入。";
constexpr const char* kBelowModelMenuVersion =
    "当前 Claude Code 早于 2.1.242，不支持完整自定义模型菜单；请升级后使用本次勾选的多模型菜单。";
constexpr const char* kInheritedVars =
    "检测到进程继承的服务商环境变量：{}"
    "。新配置会清空常见旧凭据与路由；终端启动脚本、其他进程和组织设置仍需在重启后核对。";
constexpr const char* kHostManaged = "当前 Claude Code 由宿主应用管理服务商，请在宿主中修改配置。";
constexpr const char* kSummaryOn = "工具按需加载已开启：先搜索，再加载需要的 MCP 工具。";
constexpr const char* kSummaryOff = "工具按需加载已关闭：MCP 工具定义会完整进入上下文。";

// Codex.
constexpr const char* kCodexSummary = "保留图片、上下文和思考能力；联网搜索：{}。";
constexpr const char* kCodexKeyDetail = "API 密钥绑定到当前服务商；保留原官方登录和凭据存储方式。";
constexpr const char* kWebSearchCost =
    "联网搜索需要线路支持对应工具；模型目录不能证明搜索可用，搜索还可能产生额外费用。";
constexpr const char* kCodexProfile = "Codex 当前启用了自定义 profile，请先切回默认配置后再导入。";
constexpr const char* kReservedProvider =
    "检测到占用 Codex 保留名称的旧服务商表，将备份并移除这些不兼容表；其他服务商配置保留。";
constexpr const char* kGlobalOverride =
    "已保留原有全局容量、思考或输出偏好；这些设置可能覆盖按模型生成的能力，请确认它们也适合新线路。";
constexpr const char* kCodexOverrides =
    "项目 .codex/config.toml、启动参数和组织策略仍可覆盖本机配置；请在新会话中确认生效的服务商。";

constexpr std::string_view kBetasVariable = "CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS";
constexpr std::string_view kHostManagedVariable = "CLAUDE_CODE_PROVIDER_MANAGED_BY_HOST";

constexpr std::array<std::string_view, 3> kBlockSetNames = {
    "ENABLE_TOOL_SEARCH", "CLAUDE_CODE_AUTO_MODE_SERVER", "CLAUDE_CODE_DISABLE_ARTIFACT"};
constexpr std::array<std::string_view, 3> kReservedProviders = {"openai", "ollama", "lmstudio"};
constexpr std::array<std::string_view, 4> kGlobalModelKeys = {
    "model_context_window", "model_auto_compact_token_limit", "model_supports_reasoning_summaries",
    "model_verbosity"};

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// True when one of the string rules is "ToolSearch", "MCPSearch" or "*", or starts with "ToolSearch(";
// null (no rules array) gives false.
bool denies_tool_search(const Json* deny_rules) {
  if (!deny_rules || !deny_rules->is_array()) return false;
  for (const Json& rule : *deny_rules) {
    if (!rule.is_string()) continue;
    const auto& text = rule.get_ref<const std::string&>();
    if (text == "ToolSearch" || text == "MCPSearch" || text == "*" || text.starts_with("ToolSearch("))
      return true;
  }
  return false;
}

// True when the root "model_providers" (a table or an inline table) holds "openai", "ollama" or "lmstudio".
bool has_reserved_provider(const formats::toml::Document& config) {
  const auto* providers = config.root().find("model_providers");
  if (!providers) return false;
  const formats::toml::Table* table = providers->node.as_table();
  if (!table) return false;
  for (auto name : kReservedProviders) {
    if (table->find(name)) return true;
  }
  return false;
}

// True when the root holds a global capacity, reasoning or output setting that outranks per-model values.
bool has_global_model_override(const formats::toml::Document& config) {
  for (auto key : kGlobalModelKeys) {
    if (config.root().find(key)) return true;
  }
  return false;
}

// True when "env" is an object holding a compatibility switch that the environment block does not set.
bool has_kept_compat_env(const Json& env) {
  if (!env.is_object()) return false;
  for (const auto& [name, value] : env.items()) {
    if (is_compat_env_key(name) &&
        std::find(kBlockSetNames.begin(), kBlockSetNames.end(), name) == kBlockSetNames.end()) {
      return true;
    }
  }
  return false;
}

// The selected ids, in order, whose route declares "messages" unsupported.
std::vector<std::string> unsupported_message_models(const SelectionPlan& plan) {
  std::vector<std::string> ids;
  for (const auto& id : plan.selected_models) {
    auto entry = plan.capabilities.models.find(id);
    if (entry != plan.capabilities.models.end() && entry->second.messages.status == State::Unsupported) {
      ids.push_back(id);
    }
  }
  return ids;
}

// True for a non-empty variable that routes or tunes Claude Code and that a client started from this
// process would inherit.
bool is_inherited_provider_var(std::string_view name, std::string_view value) {
  return !value.empty() && (is_managed_env_key(name) || is_compat_env_key(name));
}

// Model generations known to lack tool search, whatever a station declares.
bool is_known_without_tool_search(std::string_view id) {
  return id.find("claude-3") != std::string_view::npos || id.starts_with("claude-haiku-4-0");
}

// What the selected models allow for tool search, walked in selection order: a generation known to lack it
// or a route that declares it unsupported settles it; a model without a route entry or with an unknown one
// leaves it unknown.
State selection_tool_search_state(const SelectionPlan& plan) {
  State state = State::Supported;
  for (const auto& id : plan.selected_models) {
    if (is_known_without_tool_search(id)) return State::Unsupported;
    auto entry = plan.capabilities.models.find(id);
    if (entry == plan.capabilities.models.end()) {
      state = State::Unknown;
      continue;
    }
    if (entry->second.claude_tool_search.status == State::Unsupported) return State::Unsupported;
    if (entry->second.claude_tool_search.status == State::Unknown) state = State::Unknown;
  }
  return state;
}

void add_claude_code_details(PreviewReport& report, const ClientLocations& effective,
                             const SelectionPlan& plan) {
  const RoleModels roles = resolve_role_models(plan);
  const std::string& subagent = roles.at("subagent");
  report.details.push_back(fill(
      kRolesDetail, {roles.at("haiku"), subagent.empty() ? std::string_view(kNoSubagentModel) : subagent}));
  for (const char* role : {"sonnet", "opus", "fable"}) {
    report.details.push_back(fill(kAliasDetail, {role, roles.at(role)}));
  }
  report.details.push_back(kAutoModeDetail);
  report.details.push_back(fill(
      kLocationDetail, {path_text(store::entry_file_path(effective, store::EntryKind::ClaudeSettings))}));
  if (roles.at("haiku") == plan.default_model) report.warnings.push_back(kHaikuIsDefault);
}

// The tool-search decision from the mode and the routes; the local settings may still turn it off.
bool decide_tool_search(PreviewReport& report, const SelectionPlan& plan) {
  const State state = selection_tool_search_state(plan);
  report.tool_search_state = state;
  if (auto refused = unsupported_message_models(plan); !refused.empty()) {
    report.blocked = fill(kMessagesUnsupported, {join(refused, "、")});
  }
  bool enabled = false;
  switch (plan.tool_search) {
    case ToolSearchMode::Enabled:
      enabled = state != State::Unsupported;
      if (!enabled) report.blocked = kForcedUnsupported;
      break;
    case ToolSearchMode::Disabled:
      break;
    case ToolSearchMode::Auto:
      enabled = state == State::Supported;
      break;
  }
  if (state == State::Unknown) report.warnings.push_back(kStateUnknown);
  if (state == State::Unsupported) report.warnings.push_back(kStateUnsupported);
  if (plan.tool_search == ToolSearchMode::Enabled && state == State::Unknown) {
    report.warnings.push_back(kManualEnabled);
  }
  return enabled;
}

// The VS Code settings' part of the checks: a custom launcher, and the betas switch in the extension's
// environment list. Sets `betas_off` when that list turns experimental features off.
void check_vscode_settings(PreviewReport& report, const Json& settings, bool& betas_off) {
  if (const Json* wrapper = member(settings, "claudeCode.claudeProcessWrapper");
      wrapper && wrapper->is_string() && !wrapper->get_ref<const std::string&>().empty()) {
    report.warnings.push_back(kProcessWrapper);
  }
  if (const Json* list = member(settings, "claudeCode.environmentVariables"); list && list->is_array()) {
    for (const Json& item : *list) {
      const Json* name = member(item, "name");
      if (!name || !name->is_string() || name->get_ref<const std::string&>() != kBetasVariable) continue;
      const Json* value = member(item, "value");
      if (value && is_truthy(*value)) betas_off = true;
    }
  }
}

// Steps over the Claude Code settings, the VS Code settings and the environment. `enabled` is the
// tool-search decision so far.
Status check_claude_code_settings(PreviewReport& report, const platform::Platform& platform,
                                  const store::ResolvedLocations& resolved, const SelectionPlan& plan,
                                  const CompatibilityReport& probe, bool& enabled) {
  const ClientLocations& effective = resolved.locations;
  auto read = store::read_config_text(platform.files,
                                      store::entry_file_path(effective, store::EntryKind::ClaudeSettings));
  if (!read) return fail(read.error());
  std::string_view text;
  if (*read) {
    text = skip_byte_order_marks(**read);
  }
  if (is_blank(text)) text = "{}";
  auto parsed = formats::json::parse_json_strict(text);
  if (!parsed) return fail(kInvalidSettings);
  const Json& root = parsed->value;
  const Json* env = member(root, "env");
  if (!root.is_object() || (env && !env->is_object())) return fail(kSettingsNotObject);

  if ((env && (has_kept_compat_env(*env) || env->contains("CLAUDE_CODE_EFFORT_LEVEL"))) ||
      root.contains("effortLevel")) {
    report.warnings.push_back(kKeptSettings);
  }

  bool betas_off = false;
  if (env) {
    if (const Json* betas = member(*env, kBetasVariable); betas && is_truthy(*betas)) betas_off = true;
  }
  if (plan.client == Client::ClaudeVscode) {
    // Read when the locations were resolved, which always keeps them for claude-vscode; a missing file
    // reads as an empty object, which holds neither setting.
    if (resolved.vscode_settings) check_vscode_settings(report, *resolved.vscode_settings, betas_off);
  }
  if (is_env_var_truthy(platform.environment, kBetasVariable)) betas_off = true;

  const Json* deny = nullptr;
  if (const Json* permissions = member(root, "permissions")) deny = member(*permissions, "deny");
  if (denies_tool_search(deny)) {
    enabled = false;
    report.warnings.push_back(kToolSearchDenied);
  } else if (betas_off) {
    enabled = false;
    report.warnings.push_back(kBetasOff);
  }

  if (probe.version) {
    if (version_older_than(*probe.version, kClaudeToolSearchVersion)) {
      enabled = false;
      report.warnings.push_back(kBelowToolSearchVersion);
    }
    if (version_older_than(*probe.version, kClaudeModelMenuVersion))
      report.warnings.push_back(kBelowModelMenuVersion);
  }

  std::vector<std::string> inherited;
  for (const auto& [name, value] : platform.environment.all_variables()) {
    // A name that is not UTF-8 is shown with replacement characters: the report is text for the page.
    if (is_inherited_provider_var(name, value)) inherited.push_back(to_valid_utf8(name));
  }
  if (!inherited.empty()) report.warnings.push_back(fill(kInheritedVars, {join(inherited, "、")}));

  if (is_env_var_truthy(platform.environment, kHostManagedVariable)) report.blocked = kHostManaged;
  return {};
}

Status check_codex_config(PreviewReport& report, platform::FileSystem& files,
                          const ClientLocations& effective, const SelectionPlan& plan) {
  const auto path = store::entry_file_path(effective, store::EntryKind::CodexConfig);
  auto read = store::read_config_text(files, path);
  if (!read) return fail(read.error());
  // The document keeps views into the text, which therefore lives until the end of the checks.
  const std::optional<std::string> bytes = std::move(*read);
  auto parsed = patch::patch_error_text(patch::parse_toml_document_in_place(
      path_text(path), bytes ? std::optional<std::string_view>(*bytes) : std::nullopt));
  if (!parsed) return fail(parsed.error());
  const formats::toml::Document& config = *parsed;

  auto mode = store::effective_web_search(plan.options.web_search, config);
  if (!mode) return fail(mode.error());
  const std::string_view word = *mode == "cached" ? "缓存" : *mode == "live" ? "实时" : "关闭";
  report.summary = fill(kCodexSummary, {word});
  report.details.push_back(kCodexKeyDetail);
  if (*mode != "disabled") report.warnings.push_back(kWebSearchCost);

  if (const auto* profile = config.root().find("profile")) {
    const formats::toml::ValueNode* value = profile->node.value();
    if (value && value->type == formats::toml::ValueType::String &&
        !is_blank(formats::toml::decode_string(value->raw))) {
      report.blocked = kCodexProfile;
    }
  }
  if (has_reserved_provider(config)) report.warnings.push_back(kReservedProvider);
  if (has_global_model_override(config)) report.warnings.push_back(kGlobalOverride);
  report.warnings.push_back(kCodexOverrides);
  // The import completes the catalogue before it writes a byte; what refuses it there is told here, unless
  // a sentence the import answers first already blocks.
  if (!report.blocked) {
    if (auto catalog = store::check_codex_catalog(files, effective, plan, config); !catalog)
      report.blocked = catalog.error();
  }
  return {};
}

}  // namespace

Json preview_report_to_json(const PreviewReport& report) {
  Json out = Json::object();
  out["toolSearchEnabled"] = report.tool_search_enabled;
  out["toolSearchState"] = state_word(report.tool_search_state);
  out["summary"] = report.summary;
  out["warnings"] = report.warnings;
  out["blocked"] = optional_json(report.blocked);
  out["details"] = report.details;
  return out;
}

Result<store::ResolvedLocations> resolve_selection(const platform::Platform& platform,
                                                   const ClientLocations& locations,
                                                   const SelectionPlan& plan) {
  if (auto checked = check_setup_options(plan.options, plan); !checked) return fail(checked.error());
  return store::resolve_client_locations(platform.files, locations, plan.client);
}

Result<PreviewReport> build_preview(const platform::Platform& platform, const ClientLocations& locations,
                                    const SelectionPlan& plan) {
  auto resolved = resolve_selection(platform, locations, plan);
  if (!resolved) return fail(resolved.error());
  return build_preview(platform, *resolved, plan);
}

Result<PreviewReport> build_preview(const platform::Platform& platform,
                                    const store::ResolvedLocations& resolved, const SelectionPlan& plan) {
  const ClientLocations& effective = resolved.locations;
  const CompatibilityReport probe = probe_client_compatibility(platform, effective, plan.client);

  PreviewReport report;
  report.warnings = probe.warnings;
  report.blocked = probe.blocked;
  if (plan.capabilities.unverified_warning) report.warnings.push_back(*plan.capabilities.unverified_warning);
  // The checks below would read one file as two, and the import cannot write it as two.
  if (auto refused = store::refuse_shared_entry_file(platform.files, effective, plan.client); !refused) {
    report.blocked = refused.error();
    return report;
  }

  if (is_codex_client(plan.client)) {
    if (auto checked = check_codex_config(report, platform.files, effective, plan); !checked)
      return fail(checked.error());
    return report;
  }

  const bool claude_code = plan.client == Client::Claude || plan.client == Client::ClaudeVscode;
  if (claude_code) {
    add_claude_code_details(report, effective, plan);
    report.warnings.push_back(kLocalOverrides);
    const Client other = plan.client == Client::Claude ? Client::ClaudeVscode : Client::Claude;
    // The markers lie in the data directory, which no client's locations move.
    if (store::has_restore_marker(platform.files, effective, other))
      report.warnings.push_back(kSharedRestorePoint);
  }

  bool enabled = decide_tool_search(report, plan);
  if (claude_code) {
    if (auto checked = check_claude_code_settings(report, platform, resolved, plan, probe, enabled);
        !checked) {
      return fail(checked.error());
    }
  } else {
    // The probe never learns a Claude Desktop version.
    report.warnings.push_back(kDesktopVersion);
  }
  report.tool_search_enabled = enabled;
  report.summary = enabled ? kSummaryOn : kSummaryOff;
  return report;
}

}  // namespace quillmark::setup
