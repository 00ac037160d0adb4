// A whole import for each entry point, from an empty home and from one with realistic files (comments,
// CRLF, a byte-order mark, keys the program does not know): the station's discovery, the selection and the
// import write exactly the hand-written texts; the same import again changes nothing; the restore brings
// back every byte, and files the import created are gone again.
#include <gtest/gtest.h>

#include "app/import_fixture.h"

namespace quillmark::app {
namespace {

using store::EntryKind;

// One client file: what the fixture home holds (none: absent) and what the import must leave in it. Paths
// are relative to tests/.
struct FileCase {
  EntryKind kind;
  std::optional<std::string> input;
  std::string expected;
};

struct HomeCase {
  const char* name;
  Client client;
  std::vector<FileCase> files;
};

constexpr const char* kWriters = "store/golden/writers/";
constexpr const char* kImport = "app/import_golden/";

std::vector<HomeCase> home_cases() {
  const auto w = [](const char* name) { return std::string(kWriters) + name; };
  const auto i = [](const char* name) { return std::string(kImport) + name; };
  const std::vector<FileCase> claude_empty = {
      {EntryKind::ClaudeSettings, std::nullopt, w("claude_settings/absent.out.json")}};
  const std::vector<FileCase> claude_real = {{EntryKind::ClaudeSettings,
                                              w("claude_settings/realistic.in.json"),
                                              w("claude_settings/realistic.out.json")}};
  std::vector<FileCase> vscode_empty = claude_empty;
  vscode_empty.push_back({EntryKind::ClaudeVscode, std::nullopt, w("vscode/absent.out.json")});
  std::vector<FileCase> vscode_real = claude_real;
  vscode_real.push_back(
      {EntryKind::ClaudeVscode, w("vscode/realistic.in.json"), w("vscode/realistic.out.json")});
  const std::vector<FileCase> desktop_empty = {
      {EntryKind::ClaudeDesktopProfile, std::nullopt, w("desktop/profile_absent.out.json")},
      {EntryKind::ClaudeDesktopMeta, std::nullopt, w("desktop/meta_absent.out.json")},
      {EntryKind::ClaudeThreepConfig, std::nullopt, w("desktop/config_absent.out.json")},
      {EntryKind::ClaudeDesktopConfig, std::nullopt, w("desktop/config_absent.out.json")}};
  const std::vector<FileCase> desktop_real = {
      {EntryKind::ClaudeDesktopProfile, w("desktop/profile_realistic.in.json"),
       w("desktop/profile_realistic.out.json")},
      {EntryKind::ClaudeDesktopMeta, w("desktop/meta_realistic.in.json"),
       w("desktop/meta_realistic.out.json")},
      {EntryKind::ClaudeThreepConfig, w("desktop/config_realistic.in.json"),
       w("desktop/config_realistic.out.json")},
      {EntryKind::ClaudeDesktopConfig, w("desktop/config_realistic.in.json"),
       w("desktop/config_realistic.out.json")}};
  const std::vector<FileCase> codex_empty = {
      {EntryKind::CodexCatalog, std::nullopt, i("codex_catalog.out.json")},
      {EntryKind::CodexConfig, std::nullopt, i("codex_config_absent.out.toml")}};
  const std::vector<FileCase> codex_real = {
      {EntryKind::CodexCatalog, std::nullopt, i("codex_catalog.out.json")},
      {EntryKind::CodexConfig, w("codex/config_realistic.in.toml"), i("codex_config_realistic.out.toml")}};
  return {
      {"claude, empty home", Client::Claude, claude_empty},
      {"claude, realistic home", Client::Claude, claude_real},
      {"claude-vscode, empty home", Client::ClaudeVscode, vscode_empty},
      {"claude-vscode, realistic home", Client::ClaudeVscode, vscode_real},
      {"claude-desktop, empty home", Client::ClaudeDesktop, desktop_empty},
      {"claude-desktop, realistic home", Client::ClaudeDesktop, desktop_real},
      {"codex, empty home", Client::Codex, codex_empty},
      {"codex, realistic home", Client::Codex, codex_real},
      {"codex-desktop, empty home", Client::CodexDesktop, codex_empty},
      {"codex-desktop, realistic home", Client::CodexDesktop, codex_real},
  };
}

// What the result tells the user to do next, for each client.
std::vector<std::string> expected_next_steps(Client client) {
  switch (client) {
    case Client::Claude:
      return {"退出当前 Claude Code 进程，在新终端重新运行 claude。",
              "输入 /status，确认 API 地址；使用 /model 检查模型。旧版请先升级。"};
    case Client::Codex:
      return {"退出当前 Codex 进程并重新运行 codex。",
              "输入 /status，确认 quillmark 服务和所选模型。桌面版也需重启后生效。"};
    case Client::ClaudeDesktop:
      return {"从系统托盘退出 Claude，再重新打开；仅关闭窗口可能仍在后台运行。",
              "进入第三方推理模式；若显示部署方式选择器，请选第三方服务。Chat、Cowork 和本地 Code "
              "使用同一中转站。",
              "新建会话，确认模型菜单后发送测试消息。",
              "此前在 Claude 官方网页服务中的云端对话仍保持原有模式。"};
    case Client::ClaudeVscode:
      return {"在 VS Code 执行 Developer: Reload Window，再新建 Claude Code 会话。",
              "确认使用默认 VS Code Profile；工作区设置可能覆盖用户设置。"};
    case Client::CodexDesktop:
      return {
          "完全退出 Codex 桌面应用，再重新打开，新建本地会话。",
          "确认当前服务为 quillmark，模型与本次选择一致；原官方登录可保留，已有会话或云端任务不会自动迁移。"};
  }
  return {};
}

class ImportGoldens : public testing::ImportTest {
 protected:
  // The Codex goldens are built from the hand-written model list of the catalogue's own tests.
  testing::Selection selection_for(Client client) {
    testing::Selection selection = testing::golden_selection(client);
    return selection;
  }

  Result<std::string> discover_for(const testing::Selection& selection) {
    if (!is_codex_client(selection.client)) return discover(selection);
    station.on("/v1/models", {testing::StationReply::json(
                                 200, testing::test_file("gateway/golden/catalog_model_list.json"))});
    auto found = discover_models(
        state, DiscoveryInput{selection.client, testing::kGoldenKey, station.base_url()}, network);
    if (!found) return fail(found.error());
    return (*found)["discoveryId"].get<std::string>();
  }

  Result<Json> preview_and_import(const testing::Selection& selection, Json& preview) {
    auto id = discover_for(selection);
    if (!id) return fail(id.error());
    const SelectionInput input = input_for(selection, *id);
    auto previewed = preview_config(state, runtime, input);
    if (!previewed) return fail(previewed.error());
    preview = *previewed;
    return import_config(state, input);
  }
};

TEST_F(ImportGoldens, EveryEntryPointWritesTheExpectedTextsAndRestoresEveryByte) {
  for (const HomeCase& c : home_cases()) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    for (const FileCase& file : c.files)
      if (file.input) put(path_of(file.kind), golden(*file.input));
    const auto before = client_and_marker_files();
    const testing::Selection selection = selection_for(c.client);

    Json preview;
    auto imported = preview_and_import(selection, preview);
    ASSERT_TRUE(imported.has_value()) << imported.error();
    const Json& result = *imported;
    EXPECT_EQ(result["client"], client_id(c.client));
    EXPECT_EQ(result["model"], selection.default_model);
    EXPECT_EQ(result["selectedModels"], Json(selection.models));
    EXPECT_EQ(result["baseUrl"], station.base_url());
    EXPECT_EQ(result["changed"], true);
    EXPECT_EQ(result["configPath"], path_text(path_of(store::main_entry_kind(c.client))));
    EXPECT_EQ(result["nextSteps"], Json(expected_next_steps(c.client)));
    // The import ran the same checks as the preview just before it.
    EXPECT_EQ(result["warnings"], preview["warnings"]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"client", "model", "selectedModels", "baseUrl", "changed",
                                              "configPath", "nextSteps", "warnings"}));

    for (const FileCase& file : c.files) {
      SCOPED_TRACE(file.expected);
      EXPECT_EQ(text_of(path_of(file.kind)), golden(file.expected));
    }
    // A successful import leaves the backup marker and no pending one; the slot is empty again.
    EXPECT_TRUE(std::filesystem::exists(store::marker_path(locations, c.client, false)));
    EXPECT_FALSE(std::filesystem::exists(store::marker_path(locations, c.client, true)));
    EXPECT_FALSE(state.discovery.lock()->has_value());
    EXPECT_TRUE(no_temporary_files());

    // The same selection again: nothing to change, nothing written, the same answer otherwise.
    const auto after = client_and_marker_files();
    auto again = preview_and_import(selection, preview);
    ASSERT_TRUE(again.has_value()) << again.error();
    // The warnings are those of this run's checks: a first import may have created the folders the probe
    // looks for, or removed what a warning was about.
    Json expected_again = result;
    expected_again["changed"] = false;
    expected_again["warnings"] = preview["warnings"];
    EXPECT_EQ(*again, expected_again);
    EXPECT_EQ(client_and_marker_files(), after);

    auto restored = restore(c.client);
    ASSERT_TRUE(restored.has_value()) << restored.error();
    EXPECT_EQ((*restored)["restoredFiles"], c.files.size());
    EXPECT_EQ(client_and_marker_files(), before);
    for (const FileCase& file : c.files) {
      if (!file.input) {
        EXPECT_FALSE(std::filesystem::exists(path_of(file.kind)));
      }
    }
    EXPECT_EQ(restore_point(c.client)["available"], false);
  }
}

TEST_F(ImportGoldens, VscodeImportsIntoTheClaudeFolderItsSettingsName) {
  const auto other = home.path() / "work-claude";
  put(path_of(EntryKind::ClaudeVscode),
      "{\"claudeCode.environmentVariables\": [{\"name\": \"CLAUDE_CONFIG_DIR\", \"value\": \"" +
          other.string() + "\"}]}");
  const testing::Selection selection = testing::golden_selection(Client::ClaudeVscode);
  Json preview;
  auto imported = preview_and_import(selection, preview);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(text_of(other / "settings.json"), golden("store/golden/writers/claude_settings/absent.out.json"));
  EXPECT_FALSE(std::filesystem::exists(path_of(EntryKind::ClaudeSettings)));
  EXPECT_EQ((*imported)["configPath"], path_text(path_of(EntryKind::ClaudeVscode)));
  // The manifest records where the file really was, and the restore finds it there.
  auto restored = restore(Client::ClaudeVscode);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_FALSE(std::filesystem::exists(other / "settings.json"));
}

}  // namespace
}  // namespace quillmark::app
