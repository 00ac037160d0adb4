/*
 * Builds Claude and Codex setup previews from a fake home directory and compares them with the
 * full JSON report or the exact sentence a user would read. Two table tests drive most of it: a
 * row arranges files, programs, environment or policy, a sample plan is made for one client, and
 * the result of build_preview is checked as text. The home, the environment and the policy belong
 * to the fixture and outlive a row, so those loops wipe them before arranging the next one. The
 * later tests look at single rules: unreadable settings files, deny rules, inherited variables and
 * file sizes. The last two tie the preview to the import's answers and count how often a file is
 * read.
 */
#include "setup/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "gateway/codex_catalog.h"
#include "setup/import.h"
#include "support/fake_home_test.h"
#include "support/fault_file_system.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace quillmark::setup {
namespace {

namespace fs = std::filesystem;
using gateway::ModelCapabilities;
using gateway::SelectionPlan;
using gateway::State;

// The texts as the user reads them.
constexpr const char* kCodexShared = "Codex 桌面版和终端版共用配置；导入与恢复会同时影响两者的本地会话。";
// Expected for both desktop clients whether or not their files are found; in an empty home it
// follows the not-found sentence rather than replacing it.
constexpr const char* kManualVersion = "已定位配置目录；此系统上的客户端版本需手动确认。";
constexpr const char* kVscodeNote =
    "写入 VS Code 默认用户配置，并同步 Claude Code 模型设置。自定义 VS Code Profile、Remote SSH 和 WSL "
    "需要在对应环境配置。";
// Goes into the blocked field, not the warnings. A policy leaves the rest of the report as it
// would be without one, including tool search shown as on.
constexpr const char* kPolicyBlocked =
    "Claude 桌面版的推理服务由组织管理，本地导入不会生效。请由管理员调整网关配置。";
// The plan carries this text in capabilities.unverified_warning, and the report must repeat it
// unchanged as the first warning.
constexpr const char* kRouteUnverified = "中转站未返回有效的线路能力验证信息，按未验证处理。";
// Depends on which model the haiku role ends up with, not on what is ticked: it appears when no
// haiku model is ticked and also when the options map haiku to the default model.
constexpr const char* kHaikuIsDefault =
    "轻量后台任务也使用默认模型，费用按该模型计算；可在高级设置中选择已勾选的轻量模型。";
constexpr const char* kLocalOverrides =
    "项目设置、组织管理策略和启动命令仍可能覆盖本机设置；重新启动客户端后可在 /context 检查实际 MCP "
    "占用。设置了 alwaysLoad 的工具仍会提前加载。";
constexpr const char* kSharedRestorePoint =
    "终端与 VS Code 共用 Claude Code "
    "设置，另一入口也已有恢复点；恢复时请检查共享文件，避免覆盖后来导入的线路。";
// A block, not a warning: expected when tool search is forced on while the combined state is
// unsupported. In automatic mode the same state gives only kStateUnsupported.
constexpr const char* kForcedUnsupported =
    "所选模型包含已确认不支持工具按需加载的线路，请使用自动模式或关闭。";
constexpr const char* kStateUnknown =
    "所选模型尚未全部完成工具按需加载验证。自动模式会完整加载 MCP "
    "定义，可能增加起始上下文；连接器不会偷偷发送收费测试请求。";
constexpr const char* kStateUnsupported =
    "所选模型包含不支持工具按需加载的线路，将完整加载 MCP 工具定义；工具较多时起始上下文会增大。";
// Comes right after kStateUnknown when the user forces tool search on: the unknown state no longer
// keeps it off, so both sentences are needed.
constexpr const char* kManualEnabled =
    "你已手动开启未经验证的工具按需加载；若对话或工具调用失败，请切回自动模式重新导入。";
constexpr const char* kDesktopVersion =
    "无法自动确认 Claude 桌面版版本；请使用 1.40609.0 "
    "或更新版本。旧版可能忽略按需加载开关或同时启用其他实验协议。";
constexpr const char* kKeptSettings =
    "检测到原有思考强度、上下文或实验兼容设置，已保留；若来自旧线路，可能限制模型能力或增加费用。";
constexpr const char* kProcessWrapper =
    "VS Code 使用自定义 Claude 启动器；其版本、启动参数和环境可能覆盖本次设置，请重新加载窗口后确认。";
constexpr const char* kToolSearchDenied =
    "本机权限禁止了 ToolSearch，已保留该权限规则。工具将完整加载；如需按需加载，请先调整权限再重新导入。";
constexpr const char* kBetasOff =
    "本机禁用了实验性功能，工具按需加载无法生效。已保留你的设置；如需启用，请调整 "
    "CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS 后重新导入。";
// The rows here bracket the limit: 2.1.13 gets this sentence, 2.1.100 does not.
constexpr const char* kBelowToolSearch =
    "此 Claude Code 版本不在原生工具搜索开关支持范围内，请升级到最新版本后重新导入。";
// Needs a version below 2.1.242: expected for 2.1.13 and 2.1.100, absent for 2.1.250.
constexpr const char* kBelowModelMenu =
    "当前 Claude Code 早于 2.1.242，不支持完整自定义模型菜单；请升级后使用本次勾选的多模型菜单。";
constexpr const char* kHostManaged = "当前 Claude Code 由宿主应用管理服务商，请在宿主中修改配置。";
constexpr const char* kSummaryOn = "工具按需加载已开启：先搜索，再加载需要的 MCP 工具。";
constexpr const char* kSummaryOff = "工具按需加载已关闭：MCP 工具定义会完整进入上下文。";
constexpr const char* kCodexKeyDetail = "API 密钥绑定到当前服务商；保留原官方登录和凭据存储方式。";
// Expected for live and cached search, whether the mode comes from the plan or from config.toml,
// and absent when search is off.
constexpr const char* kWebSearchCost =
    "联网搜索需要线路支持对应工具；模型目录不能证明搜索可用，搜索还可能产生额外费用。";
constexpr const char* kCodexProfile = "Codex 当前启用了自定义 profile，请先切回默认配置后再导入。";
constexpr const char* kReservedProvider =
    "检测到占用 Codex 保留名称的旧服务商表，将备份并移除这些不兼容表；其他服务商配置保留。";
constexpr const char* kGlobalOverride =
    "已保留原有全局容量、思考或输出偏好；这些设置可能覆盖按模型生成的能力，请确认它们也适合新线路。";
constexpr const char* kCodexOverrides =
    "项目 .codex/config.toml、启动参数和组织策略仍可覆盖本机配置；请在新会话中确认生效的服务商。";
constexpr const char* kAutoModeDetail = "第三方网关关闭自动模式的服务端分类检查；保留权限审批设置。";

// The label sits in the middle of the sentence, so this one text is built by a function while the
// others are constants. Labels differ per client, even between the terminal and desktop versions
// of one product.
std::string not_found(const char* label) {
  return std::string("未在常用位置检测到") + label +
         "。可以先保存配置；安装或打开支持此配置的版本后才能验证生效。";
}

// Both parameters have the same type, so swapped arguments still compile: the message protocol
// comes first, tool search second.
ModelCapabilities declared(State messages, State tool_search) {
  return {{messages, ""}, {tool_search, ""}};
}

// What the page receives, in the order the page reads it.
Json report(bool on, const char* state, std::string summary, std::vector<std::string> warnings, Json blocked,
            std::vector<std::string> details) {
  Json out = Json::object();
  out["toolSearchEnabled"] = on;
  out["toolSearchState"] = state;
  out["summary"] = std::move(summary);
  out["warnings"] = std::move(warnings);
  // Taken as Json so that a row can pass either a sentence or nullptr. With nullptr the key is
  // still present and holds JSON null, which the text comparison requires of the real report too.
  out["blocked"] = std::move(blocked);
  out["details"] = std::move(details);
  return out;
}

// The helpers are public because the lambdas in the tables reach them through a Preview reference.
// Each test body belongs to a class derived from Preview, and protected members would be
// accessible there only through that derived type.
class Preview : public testing::FakeHomeTest {
 public:
  // Puts a fake client program into the home, at a path relative to it, and returns the full path.
  // Both halves matter: the executable file lets the program be found, and the registered output
  // supplies its version.
  fs::path program(const std::string& relative, const std::string& prints) {
    auto path = home.write(relative, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    // The script is a bare shebang line and prints nothing itself, so the version text has to be
    // registered under the very path the file was written to.
    processes.prints(path, prints);
    return path;
  }

  // Sonnet (the default) and Haiku, both declared able to do everything.
  static SelectionPlan plan_for(Client client) {
    SelectionPlan plan;
    plan.api_key = "sk-test";
    plan.base_url = "https://station.localhost";
    plan.client = client;
    // Ticking a haiku model beside the default gives the lightweight role a model of its own,
    // which keeps kHaikuIsDefault out of the baseline reports.
    plan.selected_models = {"claude-sonnet-4-5", "claude-haiku-4-5"};
    plan.default_model = "claude-sonnet-4-5";
    // With both models declared supported, automatic mode turns tool search on. Rows that expect
    // it off must therefore change a declaration, a version, a setting or a variable.
    plan.capabilities.models = {{"claude-sonnet-4-5", declared(State::Supported, State::Supported)},
                                {"claude-haiku-4-5", declared(State::Supported, State::Supported)}};
    if (is_codex_client(client)) {
      plan.selected_models = {"gpt-5.4"};
      plan.default_model = "gpt-5.4";
      // Drops the declarations of the Claude models, which a Codex plan does not tick. The Codex
      // reports expect the state "unknown" without the kStateUnknown warning.
      plan.capabilities.models.clear();
      // Must follow the assignment of selected_models, because the catalogue is built from the
      // models ticked at this moment.
      with_catalog(plan, R"({"data":[]})");
    }
    return plan;
  }

  // The Codex catalogue of the plan's ticked models, built from the station's model list as discovery does.
  static void with_catalog(SelectionPlan& plan, std::string_view model_list) {
    // Reads plan.selected_models as it stands now. A test that changes the ticked models
    // afterwards has to call this again, or the plan keeps a catalogue for the old selection.
    auto catalog = gateway::build_model_catalog(testing::parse_json_text(model_list), plan.selected_models);
    // A fatal assertion returns from this helper only and needs a void function. The caller runs
    // on with the failure recorded and catalog_text not replaced.
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    plan.catalog_text = std::move(*catalog);
  }

  // The detail lines expected for the sample plan. The opus and fable aliases fall back to the
  // default model because no option names one for them. A caller passes another haiku model or
  // another Claude directory when the row moves either of them.
  std::vector<std::string> claude_details(const std::string& haiku = "claude-haiku-4-5",
                                          const fs::path& claude_dir = {}) const {
    const std::string d = "claude-sonnet-4-5";
    // An empty path stands for the fixture's own directory, since a default argument cannot name a
    // non-static member such as locations.
    const fs::path dir = claude_dir.empty() ? locations.claude_dir : claude_dir;
    return {"轻量后台任务：" + haiku + "；子代理：遵循子代理自身配置／当前会话。",
            "sonnet 别名：" + d,
            "opus 别名：" + d,
            "fable 别名：" + d,
            kAutoModeDetail,
            "配置位置：" + (dir / "settings.json").string()};
  }
};

// One row of the big table. The loop runs arrange on the wiped home, applies change to the sample
// plan of the client, and asks expected for the outcome last. That outcome is either a whole
// report or the error sentence, and it takes the fixture because several texts contain paths of
// the running test's home.
struct Case {
  const char* name;
  Client client;
  std::function<void(Preview&)> arrange;  // files, programs, environment, policy
  std::function<void(SelectionPlan&)> change;
  std::function<Result<Json>(const Preview&)> expected;
};

// Rows with nothing to do still need something callable: the loop calls both functions without a
// check, and an empty std::function would throw.
const auto kNothing = [](Preview&) {};
const auto kSamePlan = [](SelectionPlan&) {};

// Whole reports are compared, so the order of the warnings counts as well as their presence. A new
// warning in build_preview has to be added to each affected row at its exact position.
TEST_F(Preview, FixtureHomesGiveTheWholeReport) {
  const Case cases[] = {
      // Empty homes.
      {"claude, empty home", Client::Claude, kNothing, kSamePlan,
       [](const Preview& p) -> Result<Json> {
         return report(true, "supported", kSummaryOn, {not_found("Claude Code 终端版"), kLocalOverrides},
                       nullptr, p.claude_details());
       }},
      {"claude-vscode, empty home", Client::ClaudeVscode, kNothing, kSamePlan,
       [](const Preview& p) -> Result<Json> {
         return report(true, "supported", kSummaryOn,
                       {not_found("Claude Code · VS Code"), kVscodeNote, kLocalOverrides}, nullptr,
                       p.claude_details());
       }},
      {"claude-desktop, empty home", Client::ClaudeDesktop, kNothing, kSamePlan,
       [](const Preview&) -> Result<Json> {
         // The desktop client has no detail lines at all: no model aliases and no settings path.
         return report(true, "supported", kSummaryOn,
                       {not_found("Claude 桌面版"), kManualVersion, kDesktopVersion}, nullptr, {});
       }},
      {"codex, empty home", Client::Codex, kNothing, kSamePlan,
       [](const Preview&) -> Result<Json> {
         // An empty capabilities map has a different effect here than for the Claude clients: the
         // state is "unknown" and the switch off, but no tool-search warning is expected and the
         // summary speaks of web search instead.
         return report(false, "unknown", "保留图片、上下文和思考能力；联网搜索：关闭。",
                       {not_found("Codex 终端版"), kCodexShared, kCodexOverrides}, nullptr,
                       {kCodexKeyDetail});
       }},
      {"codex-desktop, empty home", Client::CodexDesktop, kNothing, kSamePlan,
       [](const Preview&) -> Result<Json> {
         return report(false, "unknown", "保留图片、上下文和思考能力；联网搜索：关闭。",
                       {not_found("Codex 桌面版"), kManualVersion, kCodexShared, kCodexOverrides}, nullptr,
                       {kCodexKeyDetail});
       }},

      // Realistic homes.
      {"claude, installed, kept settings, unverified route", Client::Claude,
       [](Preview& p) {
         // 2.1.250 lies above the 2.1.242 named in kBelowModelMenu, so neither version warning is
         // expected, and finding the program removes the not-found sentence.
         p.program(".local/bin/claude", "2.1.250 (Claude Code)\n");
         // Several tolerances in one file: the leading byte-order mark is skipped, and the number
         // 7 among the deny rules is ignored instead of failing the read. The output token limit
         // and the effort level are the kind of settings kKeptSettings reports.
         p.put(p.locations.claude_dir / "settings.json",
               "\xEF\xBB\xBF{\n  \"env\": {\"ANTHROPIC_BASE_URL\": \"https://old.localhost\", "
               "\"CLAUDE_CODE_MAX_OUTPUT_TOKENS\": \"64000\"},\n  \"permissions\": {\"allow\": [\"Bash\"], "
               "\"deny\": "
               "[\"Bash(rm:*)\", 7]},\n  \"effortLevel\": \"high\"\n}\n");
       },
       [](SelectionPlan& plan) {
         // With sonnet alone ticked, the lightweight role falls back to the default. That gives
         // kHaikuIsDefault and the sonnet name in the first detail line.
         plan.selected_models = {"claude-sonnet-4-5"};
         // Without declarations the state is unknown, and automatic mode then leaves tool search
         // off.
         plan.capabilities.models.clear();
         plan.capabilities.unverified_warning = kRouteUnverified;
       },
       [](const Preview& p) -> Result<Json> {
         return report(false, "unknown", kSummaryOff,
                       {kRouteUnverified, kHaikuIsDefault, kLocalOverrides, kStateUnknown, kKeptSettings},
                       nullptr, p.claude_details("claude-sonnet-4-5"));
       }},
      {"claude-vscode, extension, launcher, betas off in VS Code, terminal has a restore point",
       Client::ClaudeVscode,
       [](Preview& p) {
         // 2.1.100 sits between the two version limits: recent enough for native tool search, too
         // old for the model menu, so only kBelowModelMenu is expected.
         p.put(p.home.path() / ".vscode/extensions/anthropic.claude-code-2.1.100-linux-x64/package.json",
               R"({"name":"claude-code","version":"2.1.100"})");
         // VS Code settings may hold comments and trailing commas, and this file has both. The
         // same trailing comma in settings.json of Claude Code is an error, as the invalid
         // settings.json row shows.
         p.put(p.locations.vscode_settings,
               "// user settings\n{\n  \"claudeCode.claudeProcessWrapper\": \"/usr/local/bin/wrap\",\n"
               "  \"claudeCode.environmentVariables\": [\n"
               "    {\"name\": \"CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS\", \"value\": \"1\"},\n  ],\n}\n");
         // The restore point of the terminal client. It matters to the VS Code client because the
         // two write the same Claude Code settings.
         p.put(p.locations.data_dir / "claude.backup.json", "{}");
       },
       kSamePlan,
       [](const Preview& p) -> Result<Json> {
         // State and switch are separate answers: the models are still "supported", yet the
         // disabled betas turn the switch off.
         return report(
             false, "supported", kSummaryOff,
             {kVscodeNote, kLocalOverrides, kSharedRestorePoint, kProcessWrapper, kBetasOff, kBelowModelMenu},
             nullptr, p.claude_details());
       }},
      {"claude-desktop, installed, one route without a declaration", Client::ClaudeDesktop,
       [](Preview& p) { p.put(p.locations.claude_desktop_dir / "claude_desktop_config.json", "{}"); },
       [](SelectionPlan& plan) {
         plan.selected_models.push_back("claude-opus-4-1");
         // The declaration is for a longer name than the ticked model and must not count for it.
         // One ticked model without a declaration is enough to make the whole state unknown,
         // although the other two are supported.
         plan.capabilities.models["claude-opus-4-1-x"] = declared(State::Supported, State::Supported);
       },
       [](const Preview&) -> Result<Json> {
         return report(false, "unknown", kSummaryOff, {kManualVersion, kStateUnknown, kDesktopVersion},
                       nullptr, {});
       }},
      {"codex, installed, live search kept from the file", Client::Codex,
       [](Preview& p) {
         p.program(".npm-global/bin/codex", "codex-cli 0.46.0\n");
         // The plan chooses no search mode, so "live" from the file stays in force and brings the
         // cost warning. A profile made of blanks counts as none and must not block, and "station"
         // is not a reserved provider name.
         p.put(p.locations.codex_dir / "config.toml",
               "# mine\nmodel = \"gpt-5\"\nweb_search = \"live\"\nprofile = \"   "
               "\"\n\n[model_providers.station]\n"
               "name = \"station\"\n");
       },
       kSamePlan,
       [](const Preview&) -> Result<Json> {
         return report(false, "unknown", "保留图片、上下文和思考能力；联网搜索：实时。",
                       {kCodexShared, kWebSearchCost, kCodexOverrides}, nullptr, {kCodexKeyDetail});
       }},

      // Files that warn or block.
      {"codex, reserved providers and a global override, cached search chosen", Client::Codex,
       [](Preview& p) {
         // The providers are written as an inline table here and as a [model_providers.x] header
         // in other rows; both forms must be recognised. config.toml alone does not count as an
         // installed terminal client, so the not-found sentence stays.
         p.put(p.locations.codex_dir / "config.toml",
               "model_verbosity = \"low\"\nmodel_providers = { ollama = { name = \"o\" } }\n");
       },
       [](SelectionPlan& plan) { plan.options.web_search = WebSearchMode::Cached; },
       [](const Preview&) -> Result<Json> {
         return report(false, "unknown", "保留图片、上下文和思考能力；联网搜索：缓存。",
                       {not_found("Codex 终端版"), kCodexShared, kWebSearchCost, kReservedProvider,
                        kGlobalOverride, kCodexOverrides},
                       nullptr, {kCodexKeyDetail});
       }},
      {"codex-desktop, a Codex profile, search turned off", Client::CodexDesktop,
       [](Preview& p) {
         // The plan's choice wins over the file: "cached" is overridden by Disabled, so the
         // summary says off and the cost warning is gone. Unlike the terminal client, the desktop
         // client counts as found once this file exists.
         p.put(p.locations.codex_dir / "config.toml",
               "profile = \"work\"\nweb_search = \"cached\"\n[model_providers.openai]\nname = \"x\"\n");
       },
       [](SelectionPlan& plan) { plan.options.web_search = WebSearchMode::Disabled; },
       [](const Preview&) -> Result<Json> {
         // The profile blocks the import, but the warnings are still collected in full, including
         // the one about the reserved "openai" table.
         return report(false, "unknown", "保留图片、上下文和思考能力；联网搜索：关闭。",
                       {kManualVersion, kCodexShared, kReservedProvider, kCodexOverrides}, kCodexProfile,
                       {kCodexKeyDetail});
       }},
      {"claude, ToolSearch denied wins over betas off", Client::Claude,
       [](Preview& p) {
         // Two reasons to switch tool search off at once: only the denied-permission sentence is
         // expected, not kBetasOff. The second literal needs the delimiter j because the rule
         // ToolSearch(*) followed by a quote would end a plain raw string.
         p.put(p.locations.claude_dir / "settings.json",
               R"({"env":{"CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS":"true","ENABLE_TOOL_SEARCH":"true"},)"
               R"j("permissions":{"deny":["Bash(rm:*)","ToolSearch(*)"]}})j");
       },
       kSamePlan,
       [](const Preview& p) -> Result<Json> {
         return report(false, "supported", kSummaryOff,
                       {not_found("Claude Code 终端版"), kLocalOverrides, kKeptSettings, kToolSearchDenied},
                       nullptr, p.claude_details());
       }},
      {"claude-vscode, relative CLAUDE_CONFIG_DIR", Client::ClaudeVscode,
       [](Preview& p) {
         p.put(p.locations.vscode_settings,
               R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":".claude"}]})");
       },
       kSamePlan,
       [](const Preview&) -> Result<Json> {
         // A bad directory fails the whole preview: the caller gets this sentence and no report,
         // unlike a blocked report, which still carries its warnings.
         return fail("VS Code 的 CLAUDE_CONFIG_DIR 必须是绝对路径，不能使用 ~ 或相对路径。");
       }},
      {"claude-vscode, absolute CLAUDE_CONFIG_DIR moves the settings", Client::ClaudeVscode,
       [](Preview& p) {
         p.put(p.locations.vscode_settings,
               R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":")" +
                   (p.home.path() / "cc").string() + R"("}]})");
         // Broken JSON at the new place proves that the redirect is followed. The default
         // directory has no settings file, so reading there would give a normal report instead of
         // this error.
         p.put(p.home.path() / "cc/settings.json", "not json");
       },
       kSamePlan,
       [](const Preview&) -> Result<Json> { return fail("Claude Code 设置不是有效 JSON，配置尚未写入。"); }},
      {"claude-vscode, absolute CLAUDE_CONFIG_DIR: its settings are read and named", Client::ClaudeVscode,
       [](Preview& p) {
         p.put(p.locations.vscode_settings,
               R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":")" +
                   (p.home.path() / "cc").string() + R"("}]})");
         // The counterpart with a valid file: its deny rule must show in the warnings, and the
         // last detail line must name the moved directory.
         p.put(p.home.path() / "cc/settings.json", R"({"permissions":{"deny":["ToolSearch"]}})");
       },
       kSamePlan,
       [](const Preview& p) -> Result<Json> {
         return report(false, "supported", kSummaryOff,
                       {not_found("Claude Code · VS Code"), kVscodeNote, kLocalOverrides, kToolSearchDenied},
                       nullptr, p.claude_details("claude-haiku-4-5", p.home.path() / "cc"));
       }},
      {"claude-vscode, purpose models chosen, haiku on the default", Client::ClaudeVscode, kNothing,
       [](SelectionPlan& plan) {
         // The haiku role is pointed at sonnet, the default, so kHaikuIsDefault is expected even
         // though a haiku model is ticked. No option names fable, which therefore falls back to
         // sonnet, while opus and the subagent use haiku.
         plan.options.claude_models = {
             {"haiku", "claude-sonnet-4-5"}, {"opus", "claude-haiku-4-5"}, {"subagent", "claude-haiku-4-5"}};
       },
       [](const Preview& p) -> Result<Json> {
         return report(
             true, "supported", kSummaryOn,
             {not_found("Claude Code · VS Code"), kVscodeNote, kHaikuIsDefault, kLocalOverrides}, nullptr,
             {"轻量后台任务：claude-sonnet-4-5；子代理：claude-haiku-4-5。", "sonnet 别名：claude-sonnet-4-5",
              "opus 别名：claude-haiku-4-5", "fable 别名：claude-sonnet-4-5", kAutoModeDetail,
              "配置位置：" + (p.locations.claude_dir / "settings.json").string()});
       }},
      {"claude-desktop, policy from the user hive", Client::ClaudeDesktop,
       [](Preview& p) {
         // The fake policy store holds value names with their types and no data, so the mere
         // presence of the value has to be enough to block.
         p.policy.keys[{platform::PolicyHive::CurrentUser, "SOFTWARE\\Policies\\Claude"}] = {
             {"InferenceProvider", platform::PolicyValueType::String}};
       },
       kSamePlan,
       [](const Preview&) -> Result<Json> {
         return report(true, "supported", kSummaryOn,
                       {not_found("Claude 桌面版"), kManualVersion, kDesktopVersion}, kPolicyBlocked, {});
       }},
      {"claude, invalid settings.json", Client::Claude,
       [](Preview& p) { p.put(p.locations.claude_dir / "settings.json", "{\"model\": \"x\",}"); }, kSamePlan,
       [](const Preview&) -> Result<Json> { return fail("Claude Code 设置不是有效 JSON，配置尚未写入。"); }},
      {"claude, inherited provider variables, host-managed", Client::Claude,
       [](Preview& p) {
         // Each variable tests a different rule. The first two are listed in the warning, and
         // "yes" also turns the betas off. The host-managed one blocks without being listed, the
         // empty Bedrock switch is ignored, and HOME and PATH are no provider variables.
         p.env.variables = {{"ANTHROPIC_BASE_URL", "https://old.localhost"},
                            {"CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS", "yes"},
                            {"CLAUDE_CODE_PROVIDER_MANAGED_BY_HOST", "1"},
                            {"CLAUDE_CODE_USE_BEDROCK", ""},
                            {"HOME", p.home.path().string()},
                            {"PATH", "/nonexistent"}};
       },
       kSamePlan,
       [](const Preview& p) -> Result<Json> {
         return report(
             false, "supported", kSummaryOff,
             {not_found("Claude Code 终端版"), kLocalOverrides, kBetasOff,
              "检测到进程继承的服务商环境变量：ANTHROPIC_BASE_URL、CLAUDE_CODE_DISABLE_EXPERIMENTAL_"
              "BETAS。新配置会清空常见旧凭据与路由；终端启动脚本、其他进程和组织设置仍需在重启后核对。"},
             kHostManaged, p.claude_details());
       }},
      {"claude, inherited names and values that are not UTF-8", Client::Claude,
       [](Preview& p) {
         // The stray byte in the name must come out as U+FFFD, since the report is JSON text and
         // has to be valid UTF-8. The Vertex value is not readable text either, but it is not
         // empty, so the variable still counts as set.
         p.env.variables = {{"AWS_\xFFX", "1"}, {"CLAUDE_CODE_USE_VERTEX", "\xFF"}};
       },
       kSamePlan,
       [](const Preview& p) -> Result<Json> {
         return report(
             true, "supported", kSummaryOn,
             {not_found("Claude Code 终端版"), kLocalOverrides,
              "检测到进程继承的服务商环境变量：AWS_\uFFFDX、CLAUDE_CODE_USE_VERTEX。新配置会清空常见旧凭据"
              "与路由；终端启动脚本、其他进程和组织设置仍需在重启后核对。"},
             nullptr, p.claude_details());
       }},
      {"claude 2.1.13 below both versions", Client::Claude,
       [](Preview& p) { p.program(".local/bin/claude", "2.1.13 (Claude Code)\n"); }, kSamePlan,
       [](const Preview& p) -> Result<Json> {
         // Below both limits, the version alone switches tool search off even though the models
         // are declared supported. Both version sentences are expected, tool search first.
         return report(false, "supported", kSummaryOff, {kLocalOverrides, kBelowToolSearch, kBelowModelMenu},
                       nullptr, p.claude_details());
       }},

      // The tool-search decision.
      {"enabled with an unsupported state blocks, after the message sentence", Client::ClaudeDesktop,
       kNothing,
       [](SelectionPlan& plan) {
         plan.tool_search = ToolSearchMode::Enabled;
         // Haiku now refuses the message protocol as well, which would be a reason to block by
         // itself. The blocked field holds one sentence, and the forced tool-search one is what
         // must remain.
         plan.capabilities.models["claude-haiku-4-5"] = declared(State::Unsupported, State::Supported);
         plan.selected_models.push_back("anthropic/claude-3-opus");
       },
       [](const Preview&) -> Result<Json> {
         return report(false, "unsupported", kSummaryOff,
                       {not_found("Claude 桌面版"), kManualVersion, kStateUnsupported, kDesktopVersion},
                       kForcedUnsupported, {});
       }},
      {"message protocol refused", Client::ClaudeDesktop, kNothing,
       [](SelectionPlan& plan) {
         plan.capabilities.models["claude-haiku-4-5"] = declared(State::Unsupported, State::Supported);
         // Sonnet is set after haiku, yet the sentence expected below names it first: the models
         // are listed in the order they are ticked.
         plan.capabilities.models["claude-sonnet-4-5"] = declared(State::Unsupported, State::Unsupported);
       },
       [](const Preview&) -> Result<Json> {
         return report(false, "unsupported", kSummaryOff,
                       {not_found("Claude 桌面版"), kManualVersion, kStateUnsupported, kDesktopVersion},
                       "这些模型尚不支持当前客户端的对话协议：claude-sonnet-4-5、claude-haiku-4-"
                       "5。请选择其他模型或客户端。",
                       {});
       }},
      {"enabled with an unknown state", Client::ClaudeDesktop, kNothing,
       [](SelectionPlan& plan) {
         // Forcing the switch on wins over an unknown state. Only an unsupported one blocks, as
         // the earlier row shows.
         plan.tool_search = ToolSearchMode::Enabled;
         plan.capabilities.models["claude-haiku-4-5"] = declared(State::Supported, State::Unknown);
       },
       [](const Preview&) -> Result<Json> {
         return report(
             true, "unknown", kSummaryOn,
             {not_found("Claude 桌面版"), kManualVersion, kStateUnknown, kManualEnabled, kDesktopVersion},
             nullptr, {});
       }},
      {"disabled still warns by state; haiku 4.0 is unsupported", Client::ClaudeDesktop, kNothing,
       [](SelectionPlan& plan) {
         plan.tool_search = ToolSearchMode::Disabled;
         // This model has no declaration, yet the state expected is "unsupported" rather than
         // "unknown", so the name itself decides. With tool search disabled by the user there is
         // nothing to block, but the warning stays.
         plan.selected_models.push_back("claude-haiku-4-0-mini");
       },
       [](const Preview&) -> Result<Json> {
         return report(false, "unsupported", kSummaryOff,
                       {not_found("Claude 桌面版"), kManualVersion, kStateUnsupported, kDesktopVersion},
                       nullptr, {});
       }},
      {"a byte-order mark and white space read as {}", Client::Claude,
       [](Preview& p) {
         // Two byte-order marks, a space, a line break, a tab and the ideographic space U+3000.
         // All of it is skipped, and the empty rest is treated as an empty object, not as invalid
         // JSON.
         p.put(p.locations.claude_dir / "settings.json", "\xEF\xBB\xBF\xEF\xBB\xBF \n\t\u3000");
       },
       kSamePlan,
       [](const Preview& p) -> Result<Json> {
         return report(true, "supported", kSummaryOn, {not_found("Claude Code 终端版"), kLocalOverrides},
                       nullptr, p.claude_details());
       }},
      {"env given as a string", Client::Claude,
       [](Preview& p) { p.put(p.locations.claude_dir / "settings.json", R"({"env":"x"})"); }, kSamePlan,
       [](const Preview&) -> Result<Json> {
         return fail("Claude Code 设置及 env 必须是 JSON 对象，未修改配置。");
       }},
      {"root that is no object", Client::Claude,
       [](Preview& p) { p.put(p.locations.claude_dir / "settings.json", "[]"); }, kSamePlan,
       [](const Preview&) -> Result<Json> {
         return fail("Claude Code 设置及 env 必须是 JSON 对象，未修改配置。");
       }},
      {"options that do not fit the client", Client::ClaudeDesktop, kNothing,
       [](SelectionPlan& plan) { plan.options.web_search = WebSearchMode::Live; },
       [](const Preview&) -> Result<Json> { return fail("此联网搜索设置仅适用于 Codex。"); }},
      {"an invalid web_search already in config.toml", Client::Codex,
       [](Preview& p) { p.put(p.locations.codex_dir / "config.toml", "web_search = true\n"); }, kSamePlan,
       [](const Preview&) -> Result<Json> {
         // A web_search value of the wrong type fails the preview when the plan leaves the mode to
         // the file, and the sentence asks the user to pick one.
         return fail("原 web_search 配置无效，请选择关闭、缓存或实时搜索后重新导入。");
       }},
      {"config.toml that is not TOML", Client::Codex,
       [](Preview& p) { p.put(p.locations.codex_dir / "config.toml", "model = \n"); }, kSamePlan,
       [](const Preview& p) -> Result<Json> {
         return fail("无法解析 " + (p.locations.codex_dir / "config.toml").string() + "（第 1 行第 9 列）: ");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path());
    fs::create_directories(home.path());
    // The environment and the policy live in the fixture's fakes, not in the home, so deleting the
    // directory does not reset them.
    env.variables.clear();
    policy.keys.clear();
    c.arrange(*this);
    SelectionPlan plan = plan_for(c.client);
    // Applied after plan_for, so a row states only its difference from the sample plan.
    c.change(plan);
    auto got = build_preview(platform, locations, plan);
    auto expected = c.expected(*this);
    if (expected) {
      ASSERT_TRUE(got.has_value()) << got.error();
      // Comparing the indented text instead of the values makes a failure print both reports line
      // by line.
      EXPECT_EQ(preview_report_to_json(*got).dump(2), expected->dump(2));
    } else if (expected.error().starts_with("无法解析")) {
      // The reader's own words follow the position.
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().starts_with(expected.error())) << got.error();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), expected.error());
    }
  }
}

// Each fixture home is previewed for all five clients: what a home holds for one client must show in that
// client's report and nowhere else.
TEST_F(Preview, EveryFixtureHomeForEveryClient) {
  // Lists three of the five variables set by the last home: the Vertex switch is empty and the
  // OpenAI key is not a variable of Claude Code. The names are in alphabetical order.
  const std::string inherited =
      "检测到进程继承的服务商环境变量：ANTHROPIC_AUTH_TOKEN、CLAUDE_CODE_MAX_OUTPUT_TOKENS、CLAUDE_CODE_USE_"
      "BEDROCK。新配置会清空常见旧凭据与路由；终端启动脚本、其他进程和组织设置仍需在重启后核对。";
  const std::string search_off = "保留图片、上下文和思考能力；联网搜索：关闭。";
  // The report of a home that holds nothing for the client.
  const auto empty_home = [&](Client client) -> Result<Json> {
    switch (client) {
      case Client::Claude:
        return report(true, "supported", kSummaryOn, {not_found("Claude Code 终端版"), kLocalOverrides},
                      nullptr, claude_details());
      case Client::ClaudeVscode:
        return report(true, "supported", kSummaryOn,
                      {not_found("Claude Code · VS Code"), kVscodeNote, kLocalOverrides}, nullptr,
                      claude_details());
      case Client::ClaudeDesktop:
        return report(true, "supported", kSummaryOn,
                      {not_found("Claude 桌面版"), kManualVersion, kDesktopVersion}, nullptr, {});
      case Client::Codex:
        return report(false, "unknown", search_off,
                      {not_found("Codex 终端版"), kCodexShared, kCodexOverrides}, nullptr, {kCodexKeyDetail});
      case Client::CodexDesktop:
        return report(false, "unknown", search_off,
                      {not_found("Codex 桌面版"), kManualVersion, kCodexShared, kCodexOverrides}, nullptr,
                      {kCodexKeyDetail});
    }
    // Ends the function for a value outside the enumerators above. A new client without a branch
    // would land here and fail its comparison.
    return fail("no such client");
  };
  const auto put_toml = [](Preview& p, const std::string& text) {
    p.put(p.locations.codex_dir / "config.toml", text);
  };
  const auto put_settings = [](Preview& p, const std::string& text) {
    p.put(p.locations.claude_dir / "settings.json", text);
  };

  struct Home {
    const char* name;
    std::function<void(Preview&)> arrange;
    std::map<Client, Result<Json>> own;  // the clients whose report differs from the empty home's
  };
  // The reports in this table are built together with it, before any home is arranged. That works
  // because the paths in them come from the fixture's locations and not from files on disk.
  const Home homes[] = {
      {"empty", kNothing, {}},
      {"realistic files of every client",
       [&](Preview& p) {
         p.program(".local/bin/claude", "2.1.250 (Claude Code)\n");
         p.program(".npm-global/bin/codex", "codex-cli 0.46.0\n");
         p.put(p.home.path() / ".vscode/extensions/anthropic.claude-code-2.1.250-linux-x64/package.json",
               R"({"name":"claude-code","version":"2.1.250"})");
         // Ordinary settings that must stay silent: a base URL, a model and an unrelated deny rule
         // bring no kept-settings or tool-search warning.
         put_settings(p,
                      "{\n  \"env\": {\"ANTHROPIC_BASE_URL\": \"https://old.localhost\"},\n"
                      "  \"permissions\": {\"allow\": [\"Bash\"], \"deny\": [\"Bash(rm:*)\"]},\n"
                      "  \"model\": \"opus\"\n}\n");
         p.put(p.locations.vscode_settings, "// mine\n{\n  \"editor.fontSize\": 14,\n}\n");
         p.put(p.locations.claude_desktop_dir / "claude_desktop_config.json", "{\"mcpServers\": {}}");
         put_toml(p, "model = \"gpt-5\"\n\n[model_providers.station]\nname = \"station\"\n");
       },
       {{Client::Claude, report(true, "supported", kSummaryOn, {kLocalOverrides}, nullptr, claude_details())},
        {Client::ClaudeVscode,
         report(true, "supported", kSummaryOn, {kVscodeNote, kLocalOverrides}, nullptr, claude_details())},
        {Client::ClaudeDesktop,
         report(true, "supported", kSummaryOn, {kManualVersion, kDesktopVersion}, nullptr, {})},
        {Client::Codex,
         report(false, "unknown", search_off, {kCodexShared, kCodexOverrides}, nullptr, {kCodexKeyDetail})},
        {Client::CodexDesktop,
         report(false, "unknown", search_off, {kManualVersion, kCodexShared, kCodexOverrides}, nullptr,
                {kCodexKeyDetail})}}},
      {"reserved providers",
       [&](Preview& p) { put_toml(p, "[model_providers.lmstudio]\nname = \"x\"\n"); },
       {{Client::Codex, report(false, "unknown", search_off,
                               {not_found("Codex 终端版"), kCodexShared, kReservedProvider, kCodexOverrides},
                               nullptr, {kCodexKeyDetail})},
        {Client::CodexDesktop, report(false, "unknown", search_off,
                                      {kManualVersion, kCodexShared, kReservedProvider, kCodexOverrides},
                                      nullptr, {kCodexKeyDetail})}}},
      {"a global model override",
       [&](Preview& p) { put_toml(p, "model_auto_compact_token_limit = 90000\n"); },
       {{Client::Codex, report(false, "unknown", search_off,
                               {not_found("Codex 终端版"), kCodexShared, kGlobalOverride, kCodexOverrides},
                               nullptr, {kCodexKeyDetail})},
        {Client::CodexDesktop, report(false, "unknown", search_off,
                                      {kManualVersion, kCodexShared, kGlobalOverride, kCodexOverrides},
                                      nullptr, {kCodexKeyDetail})}}},
      {"a Codex profile",
       [&](Preview& p) { put_toml(p, "profile = \"work\"\n"); },
       {{Client::Codex,
         report(false, "unknown", search_off, {not_found("Codex 终端版"), kCodexShared, kCodexOverrides},
                kCodexProfile, {kCodexKeyDetail})},
        {Client::CodexDesktop,
         report(false, "unknown", search_off, {kManualVersion, kCodexShared, kCodexOverrides}, kCodexProfile,
                {kCodexKeyDetail})}}},
      {"ToolSearch denied",
       [&](Preview& p) { put_settings(p, R"({"permissions":{"deny":["MCPSearch"]}})"); },
       {{Client::Claude, report(false, "supported", kSummaryOff,
                                {not_found("Claude Code 终端版"), kLocalOverrides, kToolSearchDenied},
                                nullptr, claude_details())},
        {Client::ClaudeVscode,
         report(false, "supported", kSummaryOff,
                {not_found("Claude Code · VS Code"), kVscodeNote, kLocalOverrides, kToolSearchDenied},
                nullptr, claude_details())}}},
      {"a relative VS Code CLAUDE_CONFIG_DIR",
       [&](Preview& p) {
         // The tilde is not expanded, so this path counts as relative. The terminal client does
         // not look at the VS Code settings and keeps its empty-home report.
         p.put(p.locations.vscode_settings,
               R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":"~/.claude"}]})");
       },
       {{Client::ClaudeVscode,
         fail("VS Code 的 CLAUDE_CONFIG_DIR 必须是绝对路径，不能使用 ~ 或相对路径。")}}},
      {"a policy value from the machine hive",
       [&](Preview& p) {
         // Differs from the user-hive row in three ways, namely the hive, the lower-case name and
         // the number type, and must block all the same.
         p.policy.keys[{platform::PolicyHive::LocalMachine, "SOFTWARE\\Policies\\Claude"}] = {
             {"inferenceprovider", platform::PolicyValueType::Dword}};
       },
       {{Client::ClaudeDesktop,
         report(true, "supported", kSummaryOn, {not_found("Claude 桌面版"), kManualVersion, kDesktopVersion},
                kPolicyBlocked, {})}}},
      {"an invalid settings.json",
       [&](Preview& p) { put_settings(p, "{\"env\": {}"); },
       {{Client::Claude, fail("Claude Code 设置不是有效 JSON，配置尚未写入。")},
        {Client::ClaudeVscode, fail("Claude Code 设置不是有效 JSON，配置尚未写入。")}}},
      {"inherited provider variables",
       [&](Preview& p) {
         p.env.variables = {{"ANTHROPIC_AUTH_TOKEN", "sk-old"},
                            {"CLAUDE_CODE_MAX_OUTPUT_TOKENS", "64000"},
                            {"CLAUDE_CODE_USE_BEDROCK", "1"},
                            {"CLAUDE_CODE_USE_VERTEX", ""},
                            {"OPENAI_API_KEY", "sk-other"}};
       },
       {{Client::Claude,
         report(true, "supported", kSummaryOn, {not_found("Claude Code 终端版"), kLocalOverrides, inherited},
                nullptr, claude_details())},
        {Client::ClaudeVscode,
         report(true, "supported", kSummaryOn,
                {not_found("Claude Code · VS Code"), kVscodeNote, kLocalOverrides, inherited}, nullptr,
                claude_details())}}},
  };
  // Ten homes times five clients give fifty previews. The home is built anew for each pair, so no
  // result depends on the client previewed before it.
  for (const auto& home_case : homes) {
    for (Client client :
         {Client::CodexDesktop, Client::Codex, Client::ClaudeDesktop, Client::Claude, Client::ClaudeVscode}) {
      SCOPED_TRACE(std::string(home_case.name) + ", " + std::string(client_id(client)));
      fs::remove_all(home.path());
      fs::create_directories(home.path());
      env.variables.clear();
      policy.keys.clear();
      home_case.arrange(*this);
      auto got = build_preview(platform, locations, plan_for(client));
      auto own = home_case.own.find(client);
      // A client missing from the map must report exactly what it reports for an empty home. This
      // is what catches one client's files leaking into another's preview.
      const Result<Json> expected = own != home_case.own.end() ? own->second : empty_home(client);
      if (expected) {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(preview_report_to_json(*got).dump(2), expected->dump(2));
      } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), expected.error());
      }
    }
  }
}

// Settings files that cannot be used must end the preview with a sentence naming the file. Both
// Claude Code clients run through the same rows because they share this file.
TEST_F(Preview, BadSettingsFilesGiveTheirSentence) {
  const fs::path settings = locations.claude_dir / "settings.json";
  const std::string unreadable = settings.string() + "，请检查文件权限与 UTF-8 编码。";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string sentence;
  };
  // The size limit is 8 MiB, or 8 * 1024 * 1024 = 8388608 bytes, so 8388609 is the smallest size
  // refused. In the encoding row the byte C3 announces a two-byte character, but 28 is a plain "("
  // and cannot continue it.
  const Case cases[] = {
      {"a directory", [&] { fs::create_directories(settings); }, "无法读取 " + unreadable},
      {"a FIFO",
       [&] {
         // Opening a FIFO for reading normally waits for a writer, and none comes here. A reader
         // that did not check the file type first would hang the test rather than fail it.
         fs::create_directories(settings.parent_path());
         ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
       },
       "无法读取 " + unreadable},
      {"8 MiB and one byte", [&] { put(settings, std::string(8'388'609, ' ')); },
       settings.string() + " 超过配置文件大小限制。"},
      {"not UTF-8", [&] { put(settings, "{\"model\": \"\xC3\x28\"}"); }, "无法读取 " + unreadable},
      {"a link",
       [&] {
         // The target holds valid JSON, so the refusal can only come from the link itself.
         put(home.path() / "real.json", "{}");
         fs::create_directories(settings.parent_path());
         fs::create_symlink(home.path() / "real.json", settings);
       },
       settings.string() + " 是符号链接，首版不会修改它。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path());
    fs::create_directories(home.path());
    c.arrange();
    for (Client client : {Client::Claude, Client::ClaudeVscode}) {
      auto got = build_preview(platform, locations, plan_for(client));
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.sentence);
    }
  }
  // Exactly 8 MiB is still read: white space only, so it reads as {}.
  fs::remove_all(home.path());
  // The limit is inclusive. Together with the row of one byte more, this pins the boundary from
  // both sides.
  put(settings, std::string(8'388'608, ' '));
  auto got = build_preview(platform, locations, plan_for(Client::Claude));
  EXPECT_TRUE(got.has_value()) << got.error();
}

// Which deny rules of settings.json turn tool search off, seen in the Claude Code report.
TEST_F(Preview, DenyRulesThatStopToolSearch) {
  // A rule counts when it is exactly ToolSearch, MCPSearch or "*", or when ToolSearch is followed
  // by an argument in parentheses. Case matters, blanks are not trimmed, a longer name does not
  // match, and entries that are not strings are skipped without an error.
  const std::pair<const char*, bool> cases[] = {
      {R"(["ToolSearch"])", true},
      {R"(["MCPSearch"])", true},
      {R"(["*"])", true},
      {R"j(["ToolSearch(x)"])j", true},
      {R"(["ToolSearchX"])", false},
      {R"(["toolsearch"])", false},
      {R"([1, null, {"a": "*"}])", false},
      {R"([])", false},
      {R"(["Bash", " *"])", false},
      {R"("ToolSearch")", false},  // no rules array
      {nullptr, false},            // no deny rules at all
  };
  const fs::path settings = locations.claude_dir / "settings.json";
  for (const auto& [rules, denied] : cases) {
    SCOPED_TRACE(rules ? rules : "no deny key");
    // Overwrites the one file that varies, so this loop needs no wipe. The null row writes a
    // permissions object without a deny key, which is a different case from an empty list.
    put(settings, rules ? std::string(R"({"permissions":{"deny":)") + rules + "}}" : R"({"permissions":{}})");
    auto got = build_preview(platform, locations, plan_for(Client::Claude));
    ASSERT_TRUE(got.has_value()) << got.error();
    // The sample plan is supported and nothing else is set, so the deny rule alone decides the
    // switch. Counting the warning also catches a sentence given twice.
    EXPECT_EQ(got->tool_search_enabled, !denied);
    EXPECT_EQ(std::ranges::count(got->warnings, std::string(kToolSearchDenied)), denied ? 1 : 0);
  }
}

// Which settings.json env entries count as kept compatibility settings, and which variables of this process
// count as inherited provider variables, seen in the Claude Code report's warnings.
TEST_F(Preview, KeptCompatEnvAndInheritedVariables) {
  const fs::path settings = locations.claude_dir / "settings.json";
  // In settings.json the presence of a name is enough: the context limit counts although its value
  // is empty. The four names in the second row do not count, whatever they are set to.
  const std::pair<const char*, bool> envs[] = {
      {R"({"CLAUDE_CODE_MAX_CONTEXT_TOKENS": ""})", true},
      {R"({"ENABLE_TOOL_SEARCH": "1", "CLAUDE_CODE_AUTO_MODE_SERVER": "0", "CLAUDE_CODE_DISABLE_ARTIFACT": "1", "ANTHROPIC_MODEL": "x"})",
       false},
  };
  for (const auto& [block, kept] : envs) {
    SCOPED_TRACE(block);
    put(settings, std::string(R"({"env":)") + block + "}");
    auto got = build_preview(platform, locations, plan_for(Client::Claude));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(std::ranges::count(got->warnings, std::string(kKeptSettings)), kept ? 1 : 0);
  }

  // The first half leaves its last settings file behind. Removing it makes the second half depend
  // on the process variables alone.
  fs::remove(settings);
  const auto inherited = [](const std::string& names) {
    return "检测到进程继承的服务商环境变量：" + names +
           "。新配置会清空常见旧凭据与路由；终端启动脚本、其他进程和组织设置仍需在重启后核对。";
  };
  struct Case {
    std::map<std::string, std::string> variables;
    const char* names;  // nullptr: no warning
  };
  // For process variables the value matters: an empty Bedrock switch gives no warning, while "1"
  // does. ENABLE_TOOL_SEARCH is listed here even with "0", although the same name in settings.json
  // did not count as a kept setting.
  const Case cases[] = {
      {{{"CLAUDE_CODE_USE_BEDROCK", ""}}, nullptr},
      {{{"CLAUDE_CODE_USE_BEDROCK", "1"}}, "CLAUDE_CODE_USE_BEDROCK"},
      {{{"ENABLE_TOOL_SEARCH", "0"}}, "ENABLE_TOOL_SEARCH"},
      {{{"PATH", "/nonexistent"}}, nullptr},
  };
  for (const auto& c : cases) {
    // Takes the first entry without a check, so a row must set at least one variable.
    SCOPED_TRACE(c.variables.begin()->first + "=" + c.variables.begin()->second);
    env.variables = c.variables;
    auto got = build_preview(platform, locations, plan_for(Client::Claude));
    ASSERT_TRUE(got.has_value()) << got.error();
    // Searches by the beginning of the sentence, so a wrong list of names fails the comparison
    // below and shows both texts.
    const auto warning = std::ranges::find_if(got->warnings, [](const std::string& text) {
      return text.starts_with("检测到进程继承的服务商环境变量");
    });
    if (c.names == nullptr) {
      EXPECT_EQ(warning, got->warnings.end());
    } else {
      ASSERT_NE(warning, got->warnings.end());
      EXPECT_EQ(*warning, inherited(c.names));
    }
  }
}

// Several names are passed as one string already joined with the Chinese enumeration comma, the
// way the real sentence lists them.
std::string missing_context_size(const std::string& models) {
  return "模型 " + models +
         " 未提供上下文容量。请让中转站在模型目录中提供 context_window，或取消勾选该模型后重试；"
         "尚未修改客户端配置。";
}

// The Codex preview runs the catalogue checks the import runs before it writes, and blocks with the very
// sentence the import then answers; models without a context size are named all at once.
TEST_F(Preview, CodexBlocksWhatTheImportsCatalogueRefuses) {
  const fs::path catalog = locations.codex_dir / "quillmark-models.json";
  const fs::path cache = locations.codex_dir / "models_cache.json";
  // config.toml as an earlier import to this station left it: the catalogue file on disk is that import's.
  const auto earlier_import = [&](const std::string& base_url) {
    // Whether the catalogue on disk belongs to this station is told from base_url, which is the
    // plan's address plus "/v1". The path stands in single quotes, a TOML literal string, so no
    // character in it needs escaping.
    return "model_provider = \"quillmark\"\nmodel_catalog_json = '" + catalog.string() +
           "'\n[model_providers.quillmark]\nbase_url = \"" + base_url + "/v1\"\n";
  };
  // Neither model has a context size. The rows that tick a gpt model use this list too, and the
  // model is not in it, so its size must come from somewhere else.
  const std::string unsized_list = R"({"data":[{"id":"qwen-a"},{"id":"qwen-b"}]})";
  struct Case {
    const char* name;
    std::vector<std::string> ticked;
    std::function<void()> arrange;
    // The sentence that both the preview and the import must give. An empty value means the
    // preview does not block and the import succeeds.
    std::optional<std::string> blocked;
  };
  // The rows also fix which check speaks first: with a profile set, the two unsized models are not
  // mentioned. A directory in place of the catalogue file blocks even without a config.toml that
  // refers to it.
  const Case cases[] = {
      {"two models without a context size",
       {"qwen-a", "qwen-b"},
       [] {},
       missing_context_size("qwen-a、qwen-b")},
      {"one of them sized by Codex's cache",
       {"qwen-a", "qwen-b"},
       [&] { put(cache, R"({"models":[{"slug":"qwen-a","context_window":64000}]})"); },
       missing_context_size("qwen-b")},
      {"both sized by Codex's cache",
       {"qwen-a", "qwen-b"},
       [&] {
         // Either field is enough to size a model: qwen-a has context_window, qwen-b only
         // max_context_window.
         put(cache, R"({"models":[{"slug":"qwen-a","context_window":64000},)"
                    R"({"slug":"qwen-b","max_context_window":32000}]})");
       },
       std::nullopt},
      {"an earlier catalogue of this station that is not JSON",
       {"gpt-5.4"},
       [&] {
         put(locations.codex_dir / "config.toml", earlier_import("https://station.localhost"));
         put(catalog, "{\"models\": [");
       },
       "现有模型目录不是有效 JSON，配置尚未写入。"},
      {"the same file left for another station",
       {"gpt-5.4"},
       [&] {
         // The broken catalogue is the same as in the row before. Only the address differs, and
         // that makes the file irrelevant to this import, so nothing blocks.
         put(locations.codex_dir / "config.toml", earlier_import("https://other.localhost"));
         put(catalog, "{\"models\": [");
       },
       std::nullopt},
      {"a window set by hand above the maximum",
       {"gpt-5.3-codex"},
       [&] {
         // The address matches the plan's station, so the values set by hand are taken over, and
         // 300000 exceeds the maximum of 272000.
         put(locations.codex_dir / "config.toml", earlier_import("https://station.localhost"));
         put(catalog,
             R"({"models":[{"slug":"gpt-5.3-codex","context_window":300000,"max_context_window":272000}]})");
       },
       "模型的上下文容量超过最大容量，配置尚未写入。"},
      {"a catalogue file that cannot be read",
       {"gpt-5.4"},
       [&] { fs::create_directories(catalog); },
       "无法读取 " + catalog.string() + "，请检查文件权限与 UTF-8 编码。"},
      {"a profile, which the import answers first",
       {"qwen-a", "qwen-b"},
       [&] { put(locations.codex_dir / "config.toml", "profile = \"work\"\n"); },
       kCodexProfile},
  };
  for (const auto& c : cases) {
    for (Client client : {Client::Codex, Client::CodexDesktop}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::string(client_id(client)));
      fs::remove_all(home.path());
      fs::create_directories(home.path());
      c.arrange();
      SelectionPlan plan = plan_for(client);
      plan.selected_models = c.ticked;
      plan.default_model = c.ticked.front();
      // plan_for built a catalogue for its own sample model. After the ticked models are replaced
      // it has to be rebuilt, or the checks would look at the wrong selection.
      with_catalog(plan, unsized_list);

      auto got = build_preview(platform, locations, plan);
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->blocked, c.blocked);
      // Comes after the preview because a successful import writes to the home, and the preview
      // has to see it as arranged. The wipe at the top of the loop keeps those writes from the
      // next client.
      auto imported = import_client_config(platform, locations, plan);
      if (c.blocked) {
        ASSERT_FALSE(imported.has_value());
        EXPECT_EQ(imported.error(), *c.blocked);
      } else {
        EXPECT_TRUE(imported.has_value()) << imported.error();
      }
    }
  }
}

// A preview reads each client file it looks at once: the VS Code settings read to find the Claude directory
// are the ones whose launcher and environment list the checks look at.
TEST_F(Preview, ReadsEachFileOnce) {
  testing::FaultFileSystem files;
  std::map<fs::path, int> reads;
  files.before_read = [&](const fs::path& path) { ++reads[path]; };
  // The fixture's other fakes with the counting file system in place of the usual one. The preview
  // must be given this platform, since reads made through the fixture's own would not be counted.
  const platform::Platform counted = fakes.with(files);
  const fs::path moved = home.path() / "cc";
  // One file serves three purposes: it moves the Claude directory, names a launcher and turns the
  // betas off. A preview that read it separately for each would show up as a count above 1.
  put(locations.vscode_settings,
      R"({"claudeCode.claudeProcessWrapper": "/usr/local/bin/wrap", "claudeCode.environmentVariables": [)"
      R"({"name": "CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS", "value": "1"}, {"name": "CLAUDE_CONFIG_DIR", "value": ")" +
          moved.string() + R"("}]})");
  put(moved / "settings.json", "{}");
  // The default settings file exists too, although the VS Code client must not read it once its
  // directory is moved. The same holds for the Codex files below: a read for the wrong client
  // would be counted.
  put(locations.claude_dir / "settings.json", "{}");
  put(locations.codex_dir / "config.toml", "model = \"m\"\n");
  put(locations.codex_dir / "quillmark-models.json", R"({"models": []})");
  put(locations.codex_dir / "models_cache.json", R"({"models": []})");

  const std::map<fs::path, int> none;
  // The catalogue checks read the catalogue file and Codex's cache, as the import's planning does.
  const std::map<fs::path, int> codex_reads = {{locations.codex_dir / "config.toml", 1},
                                               {locations.codex_dir / "quillmark-models.json", 1},
                                               {locations.codex_dir / "models_cache.json", 1}};
  const std::pair<Client, std::map<fs::path, int>> cases[] = {
      {Client::Claude, {{locations.claude_dir / "settings.json", 1}}},
      {Client::ClaudeVscode, {{locations.vscode_settings, 1}, {moved / "settings.json", 1}}},
      {Client::ClaudeDesktop, none},
      {Client::Codex, codex_reads},
      {Client::CodexDesktop, codex_reads},
  };
  for (const auto& [client, expected] : cases) {
    SCOPED_TRACE(client_id(client));
    // Counts add up across previews, so they start from zero for each client.
    reads.clear();
    auto got = build_preview(counted, locations, plan_for(client));
    ASSERT_TRUE(got.has_value()) << got.error();
    // Comparing whole maps catches a second read of a listed file, a missing read and a read of
    // any file not listed.
    EXPECT_EQ(reads, expected);
    if (client == Client::ClaudeVscode) {
      // The counts alone would also pass if the checks were skipped. These two warnings show that
      // the launcher and the environment list were really taken from that single read.
      EXPECT_EQ(std::ranges::count(got->warnings, std::string(kProcessWrapper)), 1);
      EXPECT_EQ(std::ranges::count(got->warnings, std::string(kBetasOff)), 1);
    }
  }
}

}  // namespace
}  // namespace quillmark::setup
