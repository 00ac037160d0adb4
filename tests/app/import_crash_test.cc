// A real import in a child process (qmdev session) stopped at each named step, or failing at each single
// write, replace, flush and removal, is brought back byte for byte by the restore; two imports racing from
// two processes never mix their files.
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "app/import_fixture.h"
#include "support/fault_file_system.h"
#include "support/process.h"

namespace quillmark::app {
namespace {

using store::EntryKind;

// Claude Desktop writes four files in one import: three exist beforehand, the last one is created.
const testing::Selection kDesktop = testing::golden_selection(Client::ClaudeDesktop);

class ImportCrash : public testing::ImportTest {
 protected:
  void arrange_desktop_home() {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path() / "bin");
    put(path_of(EntryKind::ClaudeDesktopProfile),
        golden("store/golden/writers/desktop/profile_realistic.in.json"));
    put(path_of(EntryKind::ClaudeDesktopMeta), golden("store/golden/writers/desktop/meta_realistic.in.json"));
    put(path_of(EntryKind::ClaudeThreepConfig),
        golden("store/golden/writers/desktop/config_realistic.in.json"));
    station.on("/v1/models", {testing::StationReply::json(200, testing::model_list(kDesktop.models))});
  }

  // qmdev session in an environment of its own; `faults` as QM_FAULTS.
  testing::ProcessResult session(const std::string& input, const std::string& faults = "") const {
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "HOME=" + home.path().string(),
                                     "PATH=" + (home.path() / "bin").string()};
    if (!faults.empty()) argv.push_back("QM_FAULTS=" + faults);
    argv.push_back(QM_QMDEV_PATH);
    argv.push_back("session");
    return testing::run_process(argv, {}, input);
  }

  std::string import_lines(const testing::Selection& selection,
                           const std::string& key = testing::kGoldenKey) const {
    const Json discover = {
        {"input",
         {{"client", client_id(selection.client)}, {"apiKey", key}, {"baseUrl", station.base_url()}}}};
    const Json import = {{"input",
                          {{"discoveryId", "$discoveryId"},
                           {"selectedModels", selection.models},
                           {"defaultModel", selection.default_model}}}};
    return "discover_models " + discover.dump() + "\nimport_config " + import.dump() + "\n";
  }

  // Restores through child processes until the client has no restore point left; false when a restore
  // is refused.
  bool restore_in_children(Client client) {
    for (int round = 0; round < 3; ++round) {
      auto listed = session("restore_points\n");
      if (listed.exit_code != 0 || !listed.out.starts_with("ok ")) {
        ADD_FAILURE() << listed.out;
        return false;
      }
      auto points = formats::json::parse_json_strict(listed.out.substr(3));
      if (!points) return false;
      Json point;
      for (const Json& p : points->value)
        if (p["client"] == client_id(store::marker_client(client))) point = p;
      if (point["available"] != true) return true;
      const Json args = {
          {"client", client_id(client)}, {"reviewId", point["reviewId"]}, {"overwriteModified", false}};
      auto restored = session("restore_config " + args.dump() + "\n");
      if (restored.exit_code != 0) {
        ADD_FAILURE() << restored.out;
        return false;
      }
    }
    return false;
  }
};

TEST_F(ImportCrash, KilledAtEachNamedStepThenRestored) {
  const std::vector<std::string> faults = {
      "crash=pending-written", "crash=file-written-1", "crash=file-written-2", "crash=file-written-3",
      "crash=file-written-4", "crash=verified", "crash=backup-written",
      // The second client file cannot be put in place; the undo is stopped after its first file.
      "replace=3,crash=rollback-file-1"};
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    arrange_desktop_home();
    const auto before = client_files();
    auto killed = session(import_lines(kDesktop), fault);
    EXPECT_EQ(killed.exit_code, -1) << killed.out;
    EXPECT_TRUE(std::filesystem::exists(store::marker_path(locations, Client::ClaudeDesktop, true)));
    // Until a restore, every import stops at the interrupted one.
    auto refused = session(import_lines(kDesktop));
    EXPECT_NE(refused.out.find("err 上次导入被中断，请先点击恢复配置。"), std::string::npos) << refused.out;

    ASSERT_TRUE(restore_in_children(Client::ClaudeDesktop));
    EXPECT_EQ(client_files(), before);
    EXPECT_FALSE(std::filesystem::exists(path_of(EntryKind::ClaudeDesktopConfig)));
    EXPECT_TRUE(no_temporary_files());
    // And the import goes through afterwards.
    auto again = session(import_lines(kDesktop));
    EXPECT_EQ(again.exit_code, 0) << again.out;
  }
}

TEST_F(ImportCrash, ASingleFailingFileOperationIsUndoneOrRestorable) {
  struct Kind {
    const char* name;
    std::set<int> testing::FaultFileSystem::*failing;
    int testing::FaultFileSystem::*count;
  };
  const Kind kinds[] = {
      {"write", &testing::FaultFileSystem::fail_write_at, &testing::FaultFileSystem::writes},
      {"replace", &testing::FaultFileSystem::fail_replace_at, &testing::FaultFileSystem::replaces},
      {"flush", &testing::FaultFileSystem::fail_flush_at, &testing::FaultFileSystem::flushes},
      {"removal", &testing::FaultFileSystem::fail_remove_at, &testing::FaultFileSystem::removes}};
  for (const Kind& kind : kinds) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n));
      arrange_desktop_home();
      const auto before = client_files();
      testing::FaultFileSystem faults;
      (faults.*kind.failing).insert(n);
      AppState faulty(fakes.with(faults), locations);
      auto found = discover_models(
          faulty, DiscoveryInput{kDesktop.client, testing::kGoldenKey, station.base_url()}, network);
      ASSERT_TRUE(found.has_value()) << found.error();
      auto imported = import_config(faulty, input_for(kDesktop, (*found)["discoveryId"].get<std::string>()));
      const bool reached = faults.*kind.count >= n;

      if (imported) {
        // The failing call did not matter to the outcome; the files are the import's.
        EXPECT_EQ(text_of(path_of(EntryKind::ClaudeDesktopConfig)),
                  golden("store/golden/writers/desktop/config_absent.out.json"));
      } else if (!std::filesystem::exists(store::marker_path(locations, Client::ClaudeDesktop, true))) {
        // Refused before writing, or undone: every byte as it was.
        EXPECT_EQ(client_files(), before) << imported.error();
      }
      // Whatever is left, the restore brings back every byte.
      ASSERT_TRUE(restore_in_children(Client::ClaudeDesktop)) << (imported ? "" : imported.error());
      EXPECT_EQ(client_files(), before) << (imported ? "" : imported.error());
      EXPECT_TRUE(no_temporary_files()) << (imported ? "" : imported.error());
      if (!reached) break;
    }
  }
}

TEST_F(ImportCrash, TwoImportsRacingNeverMixTheirFiles) {
  // The installed-client probe of the import that holds the lock takes a moment, so the two overlap.
  put(home.path() / "bin" / "claude", "#!/bin/sh\nsleep 1\necho '2.1.300 (Claude Code)'\n");
  std::filesystem::permissions(home.path() / "bin" / "claude", std::filesystem::perms::owner_all);
  const auto before = client_files();
  const testing::Selection selection = testing::golden_selection(Client::ClaudeVscode);
  station.on("/v1/models", {testing::StationReply::json(200, testing::model_list(selection.models))});
  const std::array<std::string, 2> keys = {"sk-first", "sk-second"};
  std::array<std::future<testing::ProcessResult>, 2> runs;
  for (std::size_t i = 0; i < 2; ++i)
    runs[i] = std::async(std::launch::async, [&, i] { return session(import_lines(selection, keys[i])); });
  std::array<testing::ProcessResult, 2> results = {runs[0].get(), runs[1].get()};

  int winners = 0;
  std::string winner_key;
  for (std::size_t i = 0; i < 2; ++i) {
    if (results[i].exit_code == 0) {
      ++winners;
      winner_key = keys[i];
    } else {
      EXPECT_NE(results[i].out.find("err 另一个导入操作正在进行，请稍后重试。"), std::string::npos)
          << results[i].out;
    }
  }
  ASSERT_EQ(winners, 1) << results[0].out << results[1].out;
  // Both files carry the winner's key and nothing of the other's.
  const std::string loser_key = winner_key == keys[0] ? keys[1] : keys[0];
  for (EntryKind kind : {EntryKind::ClaudeSettings, EntryKind::ClaudeVscode}) {
    const auto text = text_of(path_of(kind));
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(winner_key), std::string::npos);
    EXPECT_EQ(text->find(loser_key), std::string::npos);
  }
  ASSERT_TRUE(restore_in_children(Client::ClaudeVscode));
  EXPECT_EQ(client_files(), before);
}

}  // namespace
}  // namespace quillmark::app
