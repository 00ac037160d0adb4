// qmdev write-plan, run as a user would run it against a home folder.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/json.h"
#include "formats/json/json_reader.h"
#include "store/entry_kind.h"
#include "store/store_fixture.h"
#include "store/writer_fixture.h"
#include "support/json_text.h"
#include "support/process.h"

namespace quillmark {
namespace {

// Starts the built qmdev program as a child process with the temporary home as HOME. The fixture's
// locations, worked out in the test itself, supply the paths that the child must arrive at.
class WritePlanCommand : public testing::StoreTest {
 protected:
  testing::ProcessResult run(const std::string& plan, std::vector<std::string> extra = {}) {
    // The plan file lies in its own temporary folder, outside the home, so that all_files() does
    // not count it.
    const auto plan_file = plans.write("plan.json", plan);
    std::vector<std::string> argv = {QM_QMDEV_PATH, "write-plan", plan_file.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // These variables can point the clients' folders elsewhere. Values inherited from the caller's
    // environment could make the child look outside the home and miss the expected paths.
    return testing::run_process(argv, {{"HOME", home.path().string()},
                                       {"CLAUDE_CONFIG_DIR", testing::kUnset},
                                       {"CODEX_HOME", testing::kUnset},
                                       {"LOCALAPPDATA", testing::kUnset},
                                       {"APPDATA", testing::kUnset},
                                       {"XDG_DATA_HOME", testing::kUnset},
                                       {"XDG_CONFIG_HOME", testing::kUnset}});
  }

  static std::string plan_for(const char* client,
                              const char* models = R"(["claude-sonnet-4-5","claude-opus-4-1","gpt-5"])",
                              const char* default_model = "claude-sonnet-4-5") {
    // models is pasted in as finished JSON, while client and default_model are bare words that get
    // their quotes here. Nothing is escaped, so those two must not hold quotes or backslashes.
    return std::string(R"({"client":")") + client +
           R"(","apiKey":"sk-test-123","baseUrl":"https://station.localhost","selectedModels":)" + models +
           R"(,"defaultModel":")" + default_model + R"("})";
  }

  testing::TempDir plans;
};

TEST_F(WritePlanCommand, PrintsTheWritesOfTheClientInOrder) {
  const auto vscode = store::entry_file_path(locations, store::EntryKind::ClaudeVscode);
  put(vscode, "{\n  // mine\n  \"editor.tabSize\": 2\n}\n");
  // Taken after the settings file is put in place. The set holds relative paths, folders included,
  // so a file or folder that a run creates would show.
  const auto before = all_files();
  auto result = run(plan_for("claude-vscode"));
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const Json answer = testing::parse_json_text(result.out);
  // This client needs two writes: the Claude settings, which do not exist yet and so have a null
  // old text, then the VS Code settings.
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0]["kind"], "ClaudeSettings");
  EXPECT_EQ(answer[0]["path"],
            path_text(store::entry_file_path(locations, store::EntryKind::ClaudeSettings)));
  EXPECT_TRUE(answer[0]["old"].is_null());
  EXPECT_EQ(answer[0]["new"], testing::writer_golden("claude_settings/absent.out.json"));
  EXPECT_EQ(answer[1]["kind"], "ClaudeVscode");
  EXPECT_EQ(answer[1]["path"], path_text(vscode));
  EXPECT_EQ(answer[1]["old"], "{\n  // mine\n  \"editor.tabSize\": 2\n}\n");
  EXPECT_NE(answer[1]["new"].get<std::string>().find("// mine"), std::string::npos);
  EXPECT_EQ(all_files(), before);

  // The default list does not suit this client, because gpt-5 matches none of the model patterns
  // it accepts; the refusal test below shows that. One opus model is enough for its four writes.
  auto desktop =
      run(plan_for("claude-desktop", R"(["claude-opus-4-1"])", "claude-opus-4-1"), {"--tool-search"});
  ASSERT_EQ(desktop.exit_code, 0) << desktop.out;
  const Json desktop_answer = testing::parse_json_text(desktop.out);
  ASSERT_EQ(desktop_answer.size(), 4u);
  const char* kinds[] = {"ClaudeDesktopProfile", "ClaudeDesktopMeta", "ClaudeThreepConfig",
                         "ClaudeDesktopConfig"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(desktop_answer[i]["kind"], kinds[i]);
  EXPECT_NE(desktop_answer[0]["new"].get<std::string>().find("\"toolSearchEnabled\": true"),
            std::string::npos);

  // Without --models the Codex clients are refused, so this run passes a model list.
  const std::string model_list = std::string(QM_SOURCE_DIR) + "/tests/gateway/golden/catalog_model_list.json";
  auto codex = run(plan_for("codex-desktop", R"(["gpt-5.4"])", "gpt-5.4"), {"--models", model_list});
  ASSERT_EQ(codex.exit_code, 0) << codex.out;
  const Json codex_answer = testing::parse_json_text(codex.out);
  ASSERT_EQ(codex_answer.size(), 2u);
  EXPECT_EQ(codex_answer[0]["kind"], "CodexCatalog");
  EXPECT_EQ(codex_answer[1]["kind"], "CodexConfig");
  EXPECT_EQ(codex_answer[1]["path"],
            path_text(store::entry_file_path(locations, store::EntryKind::CodexConfig)));
  EXPECT_EQ(all_files(), before);
}

TEST_F(WritePlanCommand, RefusalsPrintTheirSentenceAndWriteNothing) {
  // An empty array is valid JSON, so the refusal concerns the root's type and not the syntax.
  put(store::entry_file_path(locations, store::EntryKind::ClaudeSettings), "[]");
  const auto before = all_files();
  // The three runs happen while this array is built, against the same home, so the one comparison
  // at the end covers them.
  const std::pair<testing::ProcessResult, std::string> cases[] = {
      {run(plan_for("claude")),
       path_text(store::entry_file_path(locations, store::EntryKind::ClaudeSettings)) +
           " 里的 <root> 不是对象，为避免覆盖你的配置，没有写入\n"},
      {run(plan_for("claude-desktop")),
       "Claude 桌面版需要 claude-sonnet-*、claude-opus-*、claude-haiku-* 或 claude-fable-* 模型 ID。"
       "请只勾选兼容模型；其他别名需要中转站提供 Claude 路由。\n"},
      {run(plan_for("codex")), "the Codex clients need --models MODEL-LIST.json\n"},
  };
  for (const auto& [result, sentence] : cases) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, sentence);
  }
  EXPECT_EQ(all_files(), before);
}

}  // namespace
}  // namespace quillmark
