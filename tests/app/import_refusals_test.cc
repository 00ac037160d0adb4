// Imports that are refused leave nothing behind: no client file, no marker, no temporary file, and no lock
// held; the discovery stays for another try and the operation flag is free again.
#include <gtest/gtest.h>

#include <functional>

#include "app/client_locations.h"
#include "app/import_fixture.h"
#include "store/write_lock.h"
#include "support/lock_holder.h"

namespace quillmark::app {
namespace {

using store::EntryKind;

class ImportRefusals : public testing::ImportTest {
 protected:
  // Discovers, imports and expects the sentence, with everything as it was before.
  void expect_refused(const testing::Selection& selection, const std::string& sentence) {
    const auto before = client_and_marker_files();
    auto id = discover(selection);
    ASSERT_TRUE(id.has_value()) << id.error();
    auto answer = import_config(state, input_for(selection, *id));
    ASSERT_FALSE(answer.has_value()) << answer->dump();
    EXPECT_EQ(answer.error(), sentence);
    EXPECT_EQ(client_and_marker_files(), before);
    EXPECT_TRUE(no_temporary_files());
    EXPECT_TRUE(store::acquire_write_lock(files, locations).has_value());
    EXPECT_TRUE(state.discovery.lock()->has_value());
    EXPECT_TRUE(begin_operation(state).has_value());
  }
};

TEST_F(ImportRefusals, ABlockedPreviewAnswersItsSentence) {
  // Claude Code run by a host that manages its provider.
  fakes.environment.variables["CLAUDE_CODE_PROVIDER_MANAGED_BY_HOST"] = "1";
  put(path_of(EntryKind::ClaudeSettings), "{\"theme\": \"dark\"}\n");
  expect_refused(testing::golden_selection(Client::Claude),
                 "当前 Claude Code 由宿主应用管理服务商，请在宿主中修改配置。");
}

TEST_F(ImportRefusals, TheStationRefusingTheProtocolBlocksTheImport) {
  station.on("/v1/conduix/connect",
             {testing::StationReply::json(
                 200, R"({"object":"harbelon.connect_capabilities","schema_version":1,"models":)"
                      R"({"gpt-5":{"messages":{"status":"unsupported","reason":"no"}}}})")});
  expect_refused(testing::golden_selection(Client::ClaudeVscode),
                 "这些模型尚不支持当前客户端的对话协议：gpt-5。请选择其他模型或客户端。");
}

TEST_F(ImportRefusals, ACodexProfileIsRefusedWithThePreviewsSentence) {
  put(path_of(EntryKind::CodexConfig), "profile = \"work\"\n");
  expect_refused({Client::CodexDesktop, {"gpt-5.4"}, "gpt-5.4"},
                 "Codex 当前启用了自定义 profile，请先切回默认配置后再导入。");
}

TEST_F(ImportRefusals, AnInterruptedImportMustBeRestoredFirst) {
  put(path_of(EntryKind::ClaudeSettings), "{}");
  put(store::marker_path(locations, Client::Claude, true), "left by a crash");
  expect_refused(testing::golden_selection(Client::Claude), "上次导入被中断，请先点击恢复配置。");
}

TEST_F(ImportRefusals, AnotherProcessHoldingTheLock) {
  put(path_of(EntryKind::CodexConfig), "model = \"o3\"\n");
  testing::LockHolder holder(QM_QMDEV_PATH, home.path());
  ASSERT_EQ(holder.first_line(), "locked");
  const auto before = client_and_marker_files();
  auto id = discover({Client::Codex, {"gpt-5.4"}, "gpt-5.4"});
  ASSERT_TRUE(id.has_value()) << id.error();
  auto answer = import_config(state, input_for({Client::Codex, {"gpt-5.4"}, "gpt-5.4"}, *id));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "另一个导入操作正在进行，请稍后重试。");
  EXPECT_EQ(client_and_marker_files(), before);
  EXPECT_TRUE(state.discovery.lock()->has_value());
  // The client's locations are resolved before the lock is asked for: their refusal comes first.
  put(path_of(EntryKind::ClaudeVscode),
      "{\"claudeCode.environmentVariables\": [{\"name\": \"CLAUDE_CONFIG_DIR\", \"value\": \"~/c\"}]}");
  const testing::Selection vscode = testing::golden_selection(Client::ClaudeVscode);
  auto vscode_id = discover(vscode);
  ASSERT_TRUE(vscode_id.has_value()) << vscode_id.error();
  auto located = import_config(state, input_for(vscode, *vscode_id));
  ASSERT_FALSE(located.has_value());
  EXPECT_EQ(located.error(), "VS Code 的 CLAUDE_CONFIG_DIR 必须是绝对路径，不能使用 ~ 或相对路径。");
  EXPECT_EQ(holder.finish(), 0);
  // Once the other copy is done, the same discovery imports.
  auto codex_id = discover({Client::Codex, {"gpt-5.4"}, "gpt-5.4"});
  ASSERT_TRUE(codex_id.has_value()) << codex_id.error();
  ASSERT_TRUE(
      import_config(state, input_for({Client::Codex, {"gpt-5.4"}, "gpt-5.4"}, *codex_id)).has_value());
}

TEST_F(ImportRefusals, ASymlinkedClientFolderIsNeverWritten) {
  const auto elsewhere = home.path() / "elsewhere";
  put(elsewhere / "settings.json", "{}");
  std::filesystem::create_symlink(elsewhere, locations.claude_dir);
  const auto sentence = path_text(locations.claude_dir) + " 是符号链接，首版不会修改它。";
  expect_refused(testing::golden_selection(Client::Claude), sentence);
  EXPECT_EQ(text_of(elsewhere / "settings.json"), "{}");
}

// A ".." takes away the segment before it: "~/.claude/sub/.." is ~/.claude, a link, whichever way the
// folder is named, by CLAUDE_CONFIG_DIR for the terminal or by the VS Code setting for the extension.
TEST_F(ImportRefusals, ALinkedClientFolderBehindDotSegmentsIsNeverWritten) {
  const auto elsewhere = home.path() / "elsewhere";
  put(elsewhere / "settings.json", "{}");
  std::filesystem::create_directories(elsewhere / "sub");
  std::filesystem::create_symlink(elsewhere, locations.claude_dir);
  const std::string spelled = locations.claude_dir.string() + "/sub/..";
  const auto sentence = path_text(locations.claude_dir) + " 是符号链接，首版不会修改它。";

  testing::FakeEnvironment environment;
  environment.profile = home.path();
  environment.variables = {{"CLAUDE_CONFIG_DIR", spelled}};
  auto found = discover_client_locations(environment);
  ASSERT_TRUE(found.has_value()) << found.error();
  AppState terminal(fakes.with(), *found);
  auto answer = import(terminal, testing::golden_selection(Client::Claude));
  ASSERT_FALSE(answer.has_value()) << answer->dump();
  EXPECT_EQ(answer.error(), sentence);

  put(path_of(EntryKind::ClaudeVscode),
      "{\"claudeCode.environmentVariables\": [{\"name\": \"CLAUDE_CONFIG_DIR\", "
      "\"value\": \"" +
          spelled + "\"}]}");
  expect_refused(testing::golden_selection(Client::ClaudeVscode), sentence);
  EXPECT_EQ(text_of(elsewhere / "settings.json"), "{}");
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "sub" / "settings.json"));
}

// What an import writes must be readable again, and a restore of it must be able to keep its safety copy:
// otherwise no rollback and no restore could undo it. A compact text of 200 KB grows past the read limit in
// the indented form the writer gives it; an indented text of 7.3 MB still fits beside its manifest, but no
// longer in a safety copy once the key is in it. A somewhat shorter one is written, and its restore brings
// it back byte for byte.
TEST_F(ImportRefusals, ATextThatCouldNotBeUndoneIsNeverWritten) {
  std::string nested = "{\"n\":";
  for (int i = 0; i < 40; ++i) nested += "{\"a\":";
  nested += "[0";
  for (int i = 1; i < 100'000; ++i) nested += ",0";
  nested += "]" + std::string(41, '}');
  const auto indented = [](int elements) {
    std::string text = "{\n  \"x\": [\n";
    for (int i = 1; i < elements; ++i) text += "    0,\n";
    return text + "    0\n  ]\n}\n";
  };
  const std::string longer = indented(1'048'500);
  const std::string shorter = indented(1'000'000);
  const auto file_too_large = [&](EntryKind kind) {
    return path_text(path_of(kind)) + " 导入后会超过配置文件大小限制，未修改客户端配置。";
  };
  struct Case {
    const char* name;
    Client client;
    EntryKind kind;
    const std::string& text;
    std::string sentence;  // empty: the import is written and undone
  };
  const Case cases[] = {
      {"deep settings.json", Client::Claude, EntryKind::ClaudeSettings, nested,
       file_too_large(EntryKind::ClaudeSettings)},
      {"deep claude_desktop_config.json", Client::ClaudeDesktop, EntryKind::ClaudeDesktopConfig, nested,
       file_too_large(EntryKind::ClaudeDesktopConfig)},
      {"long indented settings.json", Client::Claude, EntryKind::ClaudeSettings, longer,
       "配置备份超过大小限制，未修改客户端配置。"},
      {"shorter indented settings.json", Client::Claude, EntryKind::ClaudeSettings, shorter, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    put(path_of(c.kind), c.text);
    const auto before = client_and_marker_files();
    auto answer = import(testing::golden_selection(c.client));
    if (c.sentence.empty()) {
      ASSERT_TRUE(answer.has_value()) << answer.error();
      ASSERT_NE(text_of(path_of(c.kind)), c.text);
      auto restored = restore(c.client, false);
      ASSERT_TRUE(restored.has_value()) << restored.error();
      EXPECT_TRUE(text_of(path_of(c.kind)) == c.text);
      continue;
    }
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.sentence);
    // Names only, not the texts of many megabytes, when something changed.
    const auto after = client_and_marker_files();
    for (const auto& [name, text] : after)
      EXPECT_TRUE(before.contains(name) && before.at(name) == text) << name << " was written";
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(no_temporary_files());
    const Json point = restore_point(c.client);
    EXPECT_EQ(point["available"], false);
    EXPECT_EQ(point["pending"], false);
  }
}

TEST_F(ImportRefusals, TheCodexPreviewTellsWhatTheCatalogueRefuses) {
  // Models that neither the station nor the defaults give a context size: the catalogue of the Codex
  // writer cannot be completed, and the preview already blocks with the sentence the import answers,
  // every such model named at once.
  put(path_of(EntryKind::CodexConfig), "# mine\n");
  const std::string sentence =
      "模型 qwen-a、qwen-b 未提供上下文容量。请让中转站在模型目录中提供 "
      "context_window，或取消勾选该模型后重试；"
      "尚未修改客户端配置。";
  for (Client client : {Client::Codex, Client::CodexDesktop}) {
    SCOPED_TRACE(client_id(client));
    const testing::Selection selection{client, {"qwen-a", "qwen-b"}, "qwen-b"};
    auto id = discover(selection);
    ASSERT_TRUE(id.has_value()) << id.error();
    auto preview = preview_config(state, runtime, input_for(selection, *id));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ((*preview)["blocked"], sentence);
    expect_refused(selection, sentence);
  }
}

}  // namespace
}  // namespace quillmark::app
