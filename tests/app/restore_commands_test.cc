// The restore commands around the store's restore: the four points in the page's order and JSON form, the
// operation flag, and the discovery emptied by a restore that succeeded, also from a poisoned slot.
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/poisoned_lock.h"
#include "app/restore_json.h"
#include "store/backup_manifest.h"
#include "store/client_file_locations.h"
#include "store/commit.h"
#include "store/restore.h"
#include "store/store_fixture.h"
#include "support/fake_platform.h"

namespace quillmark::app {
namespace {

using store::EntryKind;

// The state is built on the same `locations` that the tests hand to the store functions, so a
// backup made directly through the store is the one the commands find.
class RestoreCommands : public testing::StoreTest {
 protected:
  RestoreCommands() : state(fakes.with(), locations) {}

  std::filesystem::path settings() const {
    return store::entry_file_path(locations, EntryKind::ClaudeSettings);
  }

  // claude-vscode import: settings.json changed, the VS Code settings created.
  void import_vscode() {
    // The second text of each planned write is what the file held before: it repeats these bytes
    // for the settings, and is nullopt for the VS Code file, which doesn't exist yet.
    put(settings(), "{\"env\":{}}\r\n");
    store::WritePlan plan = {
        store::PlannedWrite{"{\"env\":{\"A\":\"1\"}}\r\n", "{\"env\":{}}\r\n", EntryKind::ClaudeSettings},
        store::PlannedWrite{"{\"claudeCode.disableLoginPrompt\":true}", std::nullopt,
                            EntryKind::ClaudeVscode}};
    auto changed = store::backup_and_commit(files, clock, locations, Client::ClaudeVscode, plan);
    ASSERT_TRUE(changed.has_value()) << changed.error();
  }

  // Collected from the files at each call, so it has to be asked for after the import whose
  // restore it is to confirm.
  std::string review_id() {
    return store::collect_restore_point(files, locations, Client::ClaudeVscode).review_id.value_or("");
  }

  // Must stay ahead of `state`, which is initialised from it.
  testing::PlatformFakes fakes;
  AppState state;
};

TEST_F(RestoreCommands, PointsAndResultsInThePagesForm) {
  // Nothing has been imported yet; the fields without a value are written as null, not left out.
  EXPECT_EQ(
      restore_point_to_json(store::collect_restore_point(files, locations, Client::Claude)).dump(),
      R"({"client":"claude","available":false,"pending":false,"createdAt":null,"files":[],"reviewId":null,"error":null})");
  import_vscode();
  // The import created this file, so deleting it brings back the state before the import:
  // `existedBefore` and `modifiedSinceImport` are both false. The restore below still counts it
  // among its two files.
  std::filesystem::remove(locations.vscode_settings);
  const Json point =
      restore_point_to_json(store::collect_restore_point(files, locations, Client::ClaudeVscode));
  EXPECT_EQ(point["files"][1].dump(), R"({"label":"VS Code 原有用户设置","path":")" +
                                          path_text(locations.vscode_settings) +
                                          R"(","existedBefore":false,"modifiedSinceImport":false})");
  auto result = store::restore_client_config(files, clock, locations, Client::ClaudeVscode,
                                             point["reviewId"].get<std::string>(), false);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(restore_result_to_json(*result).dump(),
            R"({"client":"claude-vscode","restoredFiles":2,"safetyBackupPath":")" +
                result->safety_backup_path + R"(","wasPending":false})");
}

TEST_F(RestoreCommands, TheCommandsListFourPointsAndEmptyTheDiscoveryOnSuccess) {
  import_vscode();
  auto listed = restore_points(state);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 4u);
  const char* order[] = {"claude-desktop", "claude", "claude-vscode", "codex"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*listed)[i]["client"], order[i]);
  EXPECT_EQ((*listed)[2]["available"], true);
  // Neither refusal below touches the files, so this token is still good for the restore that
  // succeeds.
  const std::string token = (*listed)[2]["reviewId"].get<std::string>();

  // The guard lives only until the end of the statement, leaving the slot free for restore_config
  // to lock.
  state.discovery.lock()->emplace(create_discovery_record({}, clock));
  {
    // `held` keeps the operation flag until the block closes. The token is valid, so the flag
    // alone causes the refusal.
    auto held = begin_operation(state);
    EXPECT_EQ(restore_config(state, Client::ClaudeVscode, token, false).error(),
              "正在处理另一个操作，请稍候。");
  }
  // A refused restore must leave the discovery in place; only the successful one further down
  // empties it.
  EXPECT_EQ(restore_config(state, Client::ClaudeVscode, "wrong", false).error(),
            "备份或当前配置已经变化，请刷新预览后再恢复。");
  EXPECT_TRUE(state.discovery.lock()->has_value());

  auto restored = restore_config(state, Client::ClaudeVscode, token, false);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ((*restored)["restoredFiles"], 2);
  EXPECT_FALSE(state.discovery.lock()->has_value());
  // The flag can be taken again, so the restore gave it back.
  EXPECT_TRUE(begin_operation(state).has_value());
}

TEST_F(RestoreCommands, ABrokenDiscoverySlotDoesNotTurnARestoreIntoAFailure) {
  import_vscode();
  // The discovery is cleared after the files are restored, and a poisoned slot at that point must
  // not hide that the restore itself worked.
  testing::poison(state.discovery);
  auto restored = restore_config(state, Client::ClaudeVscode, review_id(), false);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  // The bytes from before the import are back, line ending included.
  EXPECT_EQ(text_of(settings()), "{\"env\":{}}\r\n");
  EXPECT_TRUE(begin_operation(state).has_value());
}

}  // namespace
}  // namespace quillmark::app
