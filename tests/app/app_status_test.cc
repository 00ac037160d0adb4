/*
 * Runs app_status, and preview_config beside it, against a fake home folder. Each test lays out
 * markers, config files, extension folders or policies, builds an AppState over the fake platform
 * and compares the JSON answer. The tests cover the order and fields of the five client entries,
 * refusals that block one client only, how often the markers are looked at, and what the commands
 * answer when their blocking work throws.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <stdexcept>

#include "app/commands.h"
#include "support/fake_home_test.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"

namespace quillmark::app {
namespace {

namespace fs = std::filesystem;

// State and runtime are built anew for each answer, so a test can change the home between two
// calls and the second sees the change.
class CollectAppStatus : public testing::FakeHomeTest {
 protected:
  // The app_status answer for the home as it is now.
  Json status() {
    AppState state(platform, locations);
    Runtime runtime(1, 1);
    auto answer = app_status(state, runtime);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    // After a failed expectation this gives a null Json, so the test goes on to report its own
    // mismatches instead of reading a missing value.
    return answer.value_or(Json());
  }

  // One client's entry of the answer.
  Json client_status(Client client) {
    const Json answer = status();
    // Looks the entry up by its id, so tests that use this do not depend on the order of the
    // clients.
    for (const Json& entry : answer["clients"]) {
      if (entry["client"].get<std::string>() == client_id(client)) return entry;
    }
    ADD_FAILURE() << "no entry for " << client_id(client);
    return Json();
  }
};

TEST_F(CollectAppStatus, FiveClientsInTheirOrder) {
  // Codex gets a pending marker but no backup marker, and claude a backup marker but no pending
  // one, so the two flags can be told apart below.
  put(locations.codex_dir / "config.toml", "model = \"m\"\n");
  put(locations.data_dir / "codex.pending.json", "{}");
  put(locations.data_dir / "claude.backup.json", "{}");
  // A directory where the main file should be does not count as a file.
  fs::create_directories(locations.claude_dir / "settings.json");

  // Called through `this` because the local being declared hides the method of the same name.
  const Json status = this->status();
  ASSERT_EQ(status["clients"].size(), 5u);
  EXPECT_EQ(status.begin().key(), "sandbox");
  EXPECT_EQ(status["sandbox"], false);
  const char* order[] = {"codex-desktop", "codex", "claude-desktop", "claude", "claude-vscode"};
  // The first two are true although no codex.backup.json was put down: a pending marker counts as
  // a backup too, and both Codex clients share it. Claude has its own backup marker.
  const bool backup[] = {true, true, false, true, false};
  const bool pending[] = {true, true, false, false, false};
  // Claude is false here because its settings.json is a directory.
  const bool exists[] = {true, true, false, false, false};
  const fs::path paths[] = {
      locations.codex_dir / "config.toml", locations.codex_dir / "config.toml",
      locations.claude_threep_dir / "configLibrary/761c488f-5a98-4c98-bac9-8b667c5be40a.json",
      locations.claude_dir / "settings.json", locations.vscode_settings};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(order[i]);
    const Json& c = status["clients"][i];
    // Compared as a list, so the order of the fields counts as well as their names.
    std::vector<std::string> keys;
    for (const auto& item : c.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"client", "hasBackup", "pending", "configExists", "configPath",
                                              "compatibility"}));
    EXPECT_EQ(c["client"], order[i]);
    EXPECT_EQ(c["hasBackup"], backup[i]);
    EXPECT_EQ(c["pending"], pending[i]);
    EXPECT_EQ(c["configExists"], exists[i]);
    EXPECT_EQ(c["configPath"], paths[i].string());
  }
  // The Codex desktop app counts as installed once its folder exists.
  EXPECT_EQ(status["clients"][0]["compatibility"]["installed"], true);
  // The same folder does not make the Codex command line installed, though both entries show the
  // same config path.
  EXPECT_EQ(status["clients"][1]["compatibility"]["installed"], false);
}

TEST_F(CollectAppStatus, UnresolvableLocationsBlockOnlyTheirClient) {
  // A relative folder cannot be resolved, which blocks the VS Code client; its settings file is
  // still there to be reported.
  put(locations.vscode_settings,
      R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":"relative/cc"}]})");
  // Gives the extension a version to find, so the test can see that a blocked client still reports
  // `installed` and `version`.
  put(home.path() / ".vscode/extensions/anthropic.claude-code-2.0.1/package.json", R"({"version":"2.0.1"})");
  const Json vscode = client_status(Client::ClaudeVscode);
  EXPECT_EQ(vscode["compatibility"]["blocked"],
            "VS Code 的 CLAUDE_CONFIG_DIR 必须是绝对路径，不能使用 ~ 或相对路径。");
  EXPECT_EQ(vscode["compatibility"]["installed"], true);
  EXPECT_EQ(vscode["compatibility"]["version"], "2.0.1");
  EXPECT_EQ(vscode["configPath"], locations.vscode_settings.string());
  EXPECT_EQ(vscode["configExists"], true);
  // The bad value sits in the VS Code settings, so the plain Claude client is not blocked by it.
  EXPECT_EQ(client_status(Client::Claude)["compatibility"]["blocked"], nullptr);

  // The sentence replaces a policy refusal too.
  fs::create_directories(locations.claude_desktop_dir.parent_path() / "Claude Beta/configLibrary");
  // The second folder of its kind beside the usual one: with two candidates the install in use
  // cannot be told.
  fs::create_directories(locations.claude_desktop_dir.parent_path() / "Claude Nightly/configLibrary");
  // Set before the next answer so that two reasons to block hold at once; the expected sentence
  // shows which one wins.
  policy.keys[{platform::PolicyHive::LocalMachine, "SOFTWARE\\Policies\\Claude"}] = {
      {"inferenceProvider", platform::PolicyValueType::String}};
  const Json desktop = client_status(Client::ClaudeDesktop);
  EXPECT_EQ(desktop["compatibility"]["blocked"],
            "检测到多个 Claude 桌面配置目录，无法确定正在使用的安装。请先确认客户端数据目录。");
  // Even with the folder in doubt, the entry names the path under the default folder.
  EXPECT_EQ(
      desktop["configPath"],
      (locations.claude_threep_dir / "configLibrary/761c488f-5a98-4c98-bac9-8b667c5be40a.json").string());
}

// Each marker is looked at once in a whole app_status, also the ones codex-desktop shares with codex; a
// pending marker answers "hasBackup" without a look at the backup marker.
TEST_F(CollectAppStatus, LooksAtEachMarkerOnce) {
  testing::FaultFileSystem files;
  std::map<std::string, int> looks;
  // Counts only paths directly in the data directory, so looks at client config files stay out of
  // the tally.
  files.before_status = [&](const fs::path& path) {
    if (path.parent_path() == locations.data_dir) ++looks[path.filename().string()];
  };
  put(locations.data_dir / "codex.pending.json", "{}");
  put(locations.data_dir / "claude.backup.json", "{}");
  AppState state(fakes.with(files), locations);
  Runtime runtime(1, 1);
  auto answer = app_status(state, runtime);
  ASSERT_TRUE(answer.has_value()) << answer.error();

  // Seven looks for five clients: one for Codex, whose pending marker settles both flags for both
  // of its clients, and two for each of the other three. The whole map is compared, so an extra
  // look at codex.backup.json would fail the test.
  EXPECT_EQ(looks, (std::map<std::string, int>{{"codex.pending.json", 1},
                                               {"claude-desktop.pending.json", 1},
                                               {"claude-desktop.backup.json", 1},
                                               {"claude.pending.json", 1},
                                               {"claude.backup.json", 1},
                                               {"claude-vscode.pending.json", 1},
                                               {"claude-vscode.backup.json", 1}}));
  // The looks that are saved must not change the answer: both Codex entries still say true twice.
  const bool backup[] = {true, true, false, true, false};
  const bool pending[] = {true, true, false, false, false};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*answer)["clients"][i]["hasBackup"], backup[i]);
    EXPECT_EQ((*answer)["clients"][i]["pending"], pending[i]);
  }
}

// A run that breaks down inside the blocking work, as an internal error would.
class BrokenProcesses final : public platform::Processes {
 public:
  // Throws instead of returning a failed run, so the exception has to be caught on its way out of
  // the blocking work.
  platform::CapturedRun run_captured(const platform::CaptureRequest&) override {
    throw std::runtime_error("broken");
  }
};

TEST_F(CollectAppStatus, BlockingWorkThatCannotCompleteGivesTheCommandsSentence) {
  BrokenProcesses broken;
  // Gives the status check a client program to run, so that the throwing run_captured is reached.
  const auto claude = home.write("bin/claude", "#!/bin/sh\n");
  ::chmod(claude.c_str(), 0755);
  env.variables["PATH"] = (home.path() / "bin").string();
  // The fixture's platform with only the processes swapped, so the failures below can come from
  // nothing else.
  AppState state(platform::Platform{platform.files, platform.clock, env, broken, policy}, locations);
  Runtime runtime(1, 1);

  auto status = app_status(state, runtime);
  ASSERT_FALSE(status.has_value());
  // The command's own sentence, without the exception's "broken".
  EXPECT_EQ(status.error(), "无法检查客户端状态。");

  gateway::DiscoveryData data;
  data.client = Client::Claude;
  data.models = {{"claude-sonnet-4-5", "Sonnet"}};
  data.model_list = Json::object();
  const DiscoveryRecord record = create_discovery_record(std::move(data), platform.clock);
  SelectionInput input;
  input.discovery_id = record.id;
  input.selected_models = {"claude-sonnet-4-5"};
  input.default_model = "claude-sonnet-4-5";
  // Puts the record in the slot under the id that `input` names, so the preview gets as far as the
  // blocking work.
  state.discovery.lock()->emplace(record);
  auto preview = preview_config(state, runtime, input);
  ASSERT_FALSE(preview.has_value());
  EXPECT_EQ(preview.error(), "无法检查导入设置。");

  // Without the broken run both answer.
  AppState working(platform, locations);
  // A new AppState starts with a slot of its own, so the record has to be put there again.
  working.discovery.lock()->emplace(record);
  EXPECT_TRUE(app_status(working, runtime).has_value());
  auto report = preview_config(working, runtime, input);
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ((*report)["toolSearchState"], "unknown");
}

}  // namespace
}  // namespace quillmark::app
