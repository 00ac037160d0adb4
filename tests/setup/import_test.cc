#include "setup/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "gateway/codex_catalog.h"
#include "store/entry_kind.h"
#include "store/writer_fixture.h"
#include "support/fake_home_test.h"
#include "support/fault_file_system.h"
#include "support/json_text.h"

namespace quillmark::setup {
namespace {

namespace fs = std::filesystem;
using gateway::SelectionPlan;
using store::EntryKind;

// An import on a file system that counts the reads of each path.
class Import : public testing::FakeHomeTest {
 protected:
  Import() {
    files.before_read = [this](const fs::path& path) { ++reads[path]; };
  }

  // The writers' sample plan; for Codex one model and its catalogue.
  static SelectionPlan plan_for(Client client) {
    SelectionPlan plan = testing::sample_plan(client);
    if (is_codex_client(client)) {
      plan.selected_models = {"gpt-5.4"};
      plan.default_model = "gpt-5.4";
      auto catalog = gateway::build_model_catalog(testing::parse_json_text(R"({"data":[{"id":"gpt-5.4"}]})"),
                                                  plan.selected_models);
      EXPECT_TRUE(catalog.has_value());
      plan.catalog_text = catalog.value_or("");
    }
    return plan;
  }

  fs::path path_of(EntryKind kind) const { return store::entry_file_path(locations, kind); }

  testing::FaultFileSystem files;
  std::map<fs::path, int> reads;
  platform::Platform counted = fakes.with(files);
};

// The locations step and the preview share one reading of the VS Code settings, and the writers read every
// file anew, once. Measured on a second import of the same selection, which finds every file already as
// planned and so has nothing to write or re-check.
TEST_F(Import, ThePreviewAndTheWritersEachReadAFileOnce) {
  put(locations.vscode_settings, R"({"editor.tabSize": 2})");
  put(path_of(EntryKind::ClaudeSettings), R"({"env": {"KEEP": "1"}})");
  put(path_of(EntryKind::CodexConfig), "model = \"m\"\n");
  put(locations.codex_dir / "models_cache.json", R"({"models": []})");

  const fs::path settings = path_of(EntryKind::ClaudeSettings);
  const fs::path config = path_of(EntryKind::CodexConfig);
  const std::pair<Client, std::map<fs::path, int>> cases[] = {
      {Client::Claude, {{settings, 2}}},
      {Client::ClaudeVscode, {{settings, 2}, {locations.vscode_settings, 2}}},
      {Client::Codex,
       {{config, 2}, {path_of(EntryKind::CodexCatalog), 2}, {locations.codex_dir / "models_cache.json", 2}}},
  };
  for (const auto& [client, expected] : cases) {
    SCOPED_TRACE(client_id(client));
    auto first = import_client_config(counted, locations, plan_for(client));
    ASSERT_TRUE(first.has_value()) << first.error();
    reads.clear();
    auto again = import_client_config(counted, locations, plan_for(client));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_FALSE(again->changed);
    EXPECT_EQ(reads, expected);
  }
}

// Options that do not fit the client refuse before anything is looked at: no file is read and the write
// lock is never taken.
TEST_F(Import, OptionRulesComeFirst) {
  put(locations.vscode_settings, R"({"claudeCode.environmentVariables": "not a list"})");
  SelectionPlan plan = plan_for(Client::ClaudeVscode);
  plan.options.web_search = WebSearchMode::Live;
  auto got = import_client_config(counted, locations, plan);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "此联网搜索设置仅适用于 Codex。");
  EXPECT_TRUE(reads.empty());
  EXPECT_FALSE(fs::exists(locations.data_dir / "write.lock"));
}

}  // namespace
}  // namespace quillmark::setup
