// The selection subcommands of qmdev, run as a user would run them.
#include <gtest/gtest.h>

#include "gateway/golden_file.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillmark {
namespace {

// Starts from the QM_SOURCE_DIR macro, so the golden files are found without regard to the working
// directory of the test.
std::string golden_path(const std::string& name) {
  return std::string(QM_SOURCE_DIR) + "/tests/gateway/golden/" + name;
}

// Three runs over the same model list: a plain build, a merge that is refused, and a merge that
// succeeds because a cache file supplies the size that was lacking.
TEST(QmdevSelection, CodexCatalogPrintsTheBuiltAndTheMergedCatalogue) {
  // No merge option here, so plain-model and house-coder may stand in the catalogue without a
  // context size. The merge below refuses these same two.
  auto built =
      testing::run_process({QM_QMDEV_PATH, "codex-catalog", golden_path("catalog_model_list.json"),
                            "plain-model", "gpt-5.4", "gpt-5.3-codex", "house-coder", "gpt-6-astra"});
  EXPECT_EQ(built.exit_code, 0);
  EXPECT_EQ(built.out, testing::read_golden("catalog_built.json"));

  // Two models have no size anywhere: the merge refuses them both by name, in the order ticked.
  auto refused = testing::run_process({QM_QMDEV_PATH, "codex-catalog", golden_path("catalog_model_list.json"),
                                       "gpt-5.4", "house-coder", "plain-model", "--merge"});
  // A refusal gives exit code 1 and the sentence in the captured output, in place of a catalogue.
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out,
            "模型 house-coder、plain-model 未提供上下文容量。请让中转站在模型目录中提供 "
            "context_window，或取消勾选该模型后重试；"
            "尚未修改客户端配置。\n");

  testing::TempDir dir;
  // Supplies the 64000 that the model list lacks for house-coder, which is what lets this merge
  // pass.
  const auto cache =
      dir.write("models_cache.json",
                R"({"models":[{"slug":"house-coder","context_window":64000,"max_context_window":64000}]})");
  // The earlier catalogue holds a model that this run does not tick, and the run must still exit
  // with 0.
  const auto earlier =
      dir.write("quillmark-models.json", R"({"models":[{"slug":"gpt-5.4","context_window":100000}]})");
  auto merged =
      testing::run_process({QM_QMDEV_PATH, "codex-catalog", golden_path("catalog_model_list.json"),
                            "house-coder", "--cache", cache.string(), "--earlier", earlier.string()});
  EXPECT_EQ(merged.exit_code, 0) << merged.out;
  // The opening quote keeps max_context_window from matching, so the 64000 must stand under
  // context_window itself.
  EXPECT_NE(merged.out.find("\"context_window\": 64000,"), std::string::npos);
  EXPECT_NE(merged.out.find("\"schema_version\": 2,"), std::string::npos);
}

TEST(QmdevSelection, ClaudeEnvPrintsTheBlockForAPlan) {
  testing::TempDir dir;
  // Only subagent is assigned by hand. In the output opus still gets claude-opus-4-1, the ticked
  // id of that family, while fable, haiku and sonnet get the default gpt-5. The disabled artifact
  // mode becomes CLAUDE_CODE_DISABLE_ARTIFACT=1, and toolSearch true becomes
  // ENABLE_TOOL_SEARCH=true.
  const auto plan =
      dir.write("plan.json", R"({"client":"claude-vscode","apiKey":"sk-1","baseUrl":"https://s.example",
    "selectedModels":["claude-opus-4-1","gpt-5"],"defaultModel":"gpt-5",
    "options":{"claudeModels":{"subagent":"claude-opus-4-1"},"artifactMode":"disabled"},"toolSearch":true})");
  auto answer = testing::run_process({QM_QMDEV_PATH, "claude-env", plan.string()});
  EXPECT_EQ(answer.exit_code, 0) << answer.out;
  // The whole text is compared, so key order, indentation and the final newline count as well.
  EXPECT_EQ(answer.out, R"({
  "ANTHROPIC_API_KEY": "",
  "ANTHROPIC_AUTH_TOKEN": "sk-1",
  "ANTHROPIC_BASE_URL": "https://s.example",
  "ANTHROPIC_CUSTOM_HEADERS": "",
  "ANTHROPIC_DEFAULT_FABLE_MODEL": "gpt-5",
  "ANTHROPIC_DEFAULT_HAIKU_MODEL": "gpt-5",
  "ANTHROPIC_DEFAULT_OPUS_MODEL": "claude-opus-4-1",
  "ANTHROPIC_DEFAULT_SONNET_MODEL": "gpt-5",
  "ANTHROPIC_MODEL": "",
  "ANTHROPIC_SMALL_FAST_MODEL": "",
  "CLAUDE_CODE_AUTO_MODE_SERVER": "0",
  "CLAUDE_CODE_DISABLE_ARTIFACT": "1",
  "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
  "CLAUDE_CODE_OAUTH_REFRESH_TOKEN": "",
  "CLAUDE_CODE_OAUTH_SCOPES": "",
  "CLAUDE_CODE_OAUTH_TOKEN": "",
  "CLAUDE_CODE_SUBAGENT_MODEL": "claude-opus-4-1",
  "CLAUDE_CODE_SUBAGENT_MODEL_FORCE": "",
  "CLAUDE_CODE_USE_ANTHROPIC_AWS": "",
  "CLAUDE_CODE_USE_ANTHROPIC_GOOGLE_CLOUD": "",
  "CLAUDE_CODE_USE_BEDROCK": "",
  "CLAUDE_CODE_USE_FOUNDRY": "",
  "CLAUDE_CODE_USE_GATEWAY": "",
  "CLAUDE_CODE_USE_MANTLE": "",
  "CLAUDE_CODE_USE_VERTEX": "",
  "ENABLE_TOOL_SEARCH": "true"
}
)");

  // Even enabled is refused for the desktop client: any artifact mode that asks for a change
  // counts.
  const auto desktop = dir.write("desktop.json", R"({"client":"claude-desktop","selectedModels":["m"],
    "defaultModel":"m","options":{"artifactMode":"enabled"}})");
  auto refused = testing::run_process({QM_QMDEV_PATH, "claude-env", desktop.string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "Claude 桌面版不读取 Claude Code 的用途模型与 Artifact 开关。\n");
}

}  // namespace
}  // namespace quillmark
