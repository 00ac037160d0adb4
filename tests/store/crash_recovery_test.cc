// An import killed with SIGKILL at each step of its commit, then brought back through the restore commands,
// all in real child processes.
#include <gtest/gtest.h>

#include "common/json.h"
#include "common/locations.h"
#include "formats/json/json_reader.h"
#include "store/backup_manifest.h"
#include "store/entry_kind.h"
#include "store/file_primitives.h"
#include "store_fixture.h"
#include "support/process.h"

namespace quillmark::store {
namespace {

using testing::kUnset;
using testing::run_process;

class CrashRecoveryTest : public testing::StoreTest {
 protected:
  std::map<std::string, std::string> env(const std::string& faults = "") const {
    return {{"HOME", home.path().string()},
            {"CLAUDE_CONFIG_DIR", kUnset},
            {"CODEX_HOME", kUnset},
            {"LOCALAPPDATA", kUnset},
            {"APPDATA", kUnset},
            {"XDG_DATA_HOME", kUnset},
            {"XDG_CONFIG_HOME", kUnset},
            {"QM_FAULTS", faults.empty() ? kUnset : faults}};
  }

  testing::ProcessResult qmdev(const std::vector<std::string>& args, const std::string& faults = "") const {
    std::vector<std::string> argv = {QM_QMDEV_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, env(faults));
  }

  std::filesystem::path path_of(EntryKind kind) const { return entry_file_path(locations, kind); }

  // The codex files before the import, and the plan that changes two and creates the third.
  void arrange() {
    put(path_of(EntryKind::CodexConfig), "# mine\r\nmodel = \"old\"\r\n");
    put(path_of(EntryKind::CodexCatalog), "\xEF\xBB\xBF{\"models\":[]}");
    const Json plan = {
        {"client", "codex-desktop"},
        {"writes", Json::array({Json{{"kind", "CodexConfig"}, {"text", "model = \"new\"\n"}},
                                Json{{"kind", "CodexCatalog"}, {"text", "{\"models\":[1]}"}},
                                Json{{"kind", "CodexAuth"}, {"text", "{\"OPENAI_API_KEY\":\"k\"}"}}})}};
    put(home.path() / "plan.json", plan.dump());
  }

  void expect_original_files() const {
    EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "# mine\r\nmodel = \"old\"\r\n");
    EXPECT_EQ(text_of(path_of(EntryKind::CodexCatalog)), "\xEF\xBB\xBF{\"models\":[]}");
    EXPECT_EQ(text_of(path_of(EntryKind::CodexAuth)), std::nullopt);
  }

  // A fresh home, the codex files of `arrange`, and a commit of their plan killed at the named step.
  void commit_killed_at(const std::string& point) {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    arrange();
    auto killed = qmdev({"commit", (home.path() / "plan.json").string()}, "crash=" + point);
    EXPECT_EQ(killed.exit_code, -1) << killed.out;
  }

  Json codex_point() const {
    auto listed = qmdev({"call", "restore_points"});
    EXPECT_EQ(listed.exit_code, 0) << listed.out;
    auto parsed = formats::json::parse_json_strict(listed.out);
    EXPECT_TRUE(parsed.has_value()) << listed.out;
    return parsed ? parsed->value.at(3) : Json();
  }
};

TEST_F(CrashRecoveryTest, AnImportKilledAtAnyStepIsRestoredByteForByte) {
  for (const std::string point :
       {"pending-written", "file-written-1", "file-written-2", "verified", "backup-written"}) {
    SCOPED_TRACE(point);
    commit_killed_at(point);
    ASSERT_TRUE(std::filesystem::exists(marker_path(locations, Client::Codex, true)));
    if (point == "file-written-1") {
      EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"new\"\n");
    }

    // Until a restore, every import stops at the pending marker.
    auto refused = qmdev({"commit", (home.path() / "plan.json").string()});
    EXPECT_EQ(refused.out, "上次导入被中断，请先点击恢复配置。\n");

    const Json listed = codex_point();
    ASSERT_EQ(listed["client"], "codex");
    ASSERT_EQ(listed["available"], true) << listed.dump();
    EXPECT_EQ(listed["pending"], true);
    const Json args = {
        {"client", "codex-desktop"}, {"reviewId", listed["reviewId"]}, {"overwriteModified", false}};
    auto restored = qmdev({"call", "restore_config", args.dump()});
    ASSERT_EQ(restored.exit_code, 0) << restored.out;
    EXPECT_NE(restored.out.find("\"wasPending\": true"), std::string::npos) << restored.out;
    expect_original_files();
    EXPECT_FALSE(std::filesystem::exists(marker_path(locations, Client::Codex, true)));
    for (const auto& name : all_files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

    // Even the import killed after it wrote the backup marker leaves none: there was none before it.
    EXPECT_FALSE(std::filesystem::exists(marker_path(locations, Client::Codex, false)));
    EXPECT_EQ(codex_point()["available"], false);
  }
}

// Temporary files of the commit, in order: 1 the pending marker, 2-4 the three client files, 5 the backup
// marker. A kill after any is flushed and before its rename leaves it behind; the restore removes it.
TEST_F(CrashRecoveryTest, AKillBeforeARenameLeavesNoTemporaryAfterTheRestore) {
  auto own_temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& name : all_files())
      if (is_own_temporary_name(std::filesystem::path(name).filename().string())) found.push_back(name);
    return found;
  };
  for (int n = 1; n <= 5; ++n) {
    const std::string point = "temp-written-" + std::to_string(n);
    SCOPED_TRACE(point);
    commit_killed_at(point);
    EXPECT_EQ(own_temporaries().size(), 1u);

    const Json listed = codex_point();
    // Killed before the pending marker took its place, the import has written nothing to restore.
    const bool pending = n > 1;
    ASSERT_EQ(listed["available"], pending) << listed.dump();
    const Json args = {{"client", "codex"},
                       {"reviewId", pending ? listed["reviewId"] : Json("none")},
                       {"overwriteModified", false}};
    auto restored = qmdev({"call", "restore_config", args.dump()});
    EXPECT_EQ(restored.exit_code, pending ? 0 : 1) << restored.out;
    if (!pending) {
      EXPECT_EQ(restored.out, "没有可恢复的配置备份。\n");
    }
    expect_original_files();
    EXPECT_FALSE(std::filesystem::exists(marker_path(locations, Client::Codex, true)));
    EXPECT_EQ(own_temporaries(), std::vector<std::string>());
  }
}

TEST_F(CrashRecoveryTest, AFinishedImportIsUndoneByTheRestoreCommands) {
  arrange();
  auto done = qmdev({"commit", (home.path() / "plan.json").string()});
  ASSERT_EQ(done.exit_code, 0) << done.out;
  EXPECT_EQ(done.out, "{\"changed\":true}\n");
  EXPECT_EQ(text_of(path_of(EntryKind::CodexAuth)), "{\"OPENAI_API_KEY\":\"k\"}");
  const Json listed = codex_point();
  EXPECT_EQ(listed["pending"], false);
  const Json args = {{"client", "codex"}, {"reviewId", listed["reviewId"]}, {"overwriteModified", false}};
  auto restored = qmdev({"call", "restore_config", args.dump()});
  ASSERT_EQ(restored.exit_code, 0) << restored.out;
  expect_original_files();
  // The marker it used is gone, so a second restore has nothing to work from.
  auto again = qmdev({"call", "restore_config", args.dump()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.out, "没有可恢复的配置备份。\n");
}

TEST_F(CrashRecoveryTest, ARestoreKilledHalfWayCanBeRunAgain) {
  arrange();
  ASSERT_EQ(qmdev({"commit", (home.path() / "plan.json").string()}).exit_code, 0);
  Json args = {{"client", "codex"}, {"reviewId", codex_point()["reviewId"]}, {"overwriteModified", false}};
  auto killed = qmdev({"call", "restore_config", args.dump()}, "crash=restore-file-1");
  EXPECT_EQ(killed.exit_code, -1) << killed.out;
  // The created auth file is gone already, the others still hold the import's texts.
  EXPECT_EQ(text_of(path_of(EntryKind::CodexAuth)), std::nullopt);
  EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"new\"\n");

  const Json listed = codex_point();
  ASSERT_EQ(listed["available"], true) << listed.dump();
  for (const Json& file : listed["files"]) EXPECT_EQ(file["modifiedSinceImport"], false) << file.dump();
  EXPECT_NE(listed["reviewId"], args["reviewId"]);
  args["reviewId"] = listed["reviewId"];
  auto restored = qmdev({"call", "restore_config", args.dump()});
  ASSERT_EQ(restored.exit_code, 0) << restored.out;
  expect_original_files();
  // One safety copy from each attempt.
  const auto copies = std::distance(std::filesystem::directory_iterator(locations.data_dir / "recovery"),
                                    std::filesystem::directory_iterator());
  EXPECT_EQ(copies, 2);
}

TEST_F(CrashRecoveryTest, RestorePointsNeverFails) {
  put(marker_path(locations, Client::Claude, false), "not json");
  auto listed = qmdev({"call", "restore_points"});
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  auto parsed = formats::json::parse_json_strict(listed.out);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->value.at(1)["error"], "备份文件损坏，未修改任何配置。");
  EXPECT_EQ(parsed->value.at(0)["available"], false);
}

}  // namespace
}  // namespace quillmark::store
