// A real import in a child process (qmdev session) stopped at each named step, or failing at each single
// write, replace, flush and removal, is brought back byte for byte by the restore; two imports racing from
// two processes never mix their files.
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

#include "app/import_fixture.h"
#include "store/file_primitives.h"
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

  // The client's restore point as a child process lists it; nothing when the listing fails.
  std::optional<Json> restore_point_in_child(Client client) const {
    auto listed = session("restore_points\n");
    if (listed.exit_code != 0 || !listed.out.starts_with("ok ")) {
      ADD_FAILURE() << listed.out;
      return std::nullopt;
    }
    auto points = formats::json::parse_json_strict(listed.out.substr(3));
    if (!points) return std::nullopt;
    Json point;
    for (const Json& p : points->value)
      if (p["client"] == client_id(store::marker_client(client))) point = p;
    return point;
  }

  // A restore of the listed point in a child process; `faults` as QM_FAULTS.
  testing::ProcessResult restore_in_child(Client client, const Json& point,
                                          const std::string& faults = "") const {
    const Json args = {
        {"client", client_id(client)}, {"reviewId", point["reviewId"]}, {"overwriteModified", false}};
    return session("restore_config " + args.dump() + "\n", faults);
  }

  // Restores through child processes until the client has no restore point left; false when a restore
  // is refused.
  bool restore_in_children(Client client) {
    for (int round = 0; round < 3; ++round) {
      auto point = restore_point_in_child(client);
      if (!point) return false;
      if ((*point)["available"] != true) return true;
      auto restored = restore_in_child(client, *point);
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

TEST_F(ImportCrash, WhatARestoreKilledAfterItsSafetyCopysTemporaryLeftGoesWithTheNextImport) {
  arrange_desktop_home();
  auto imported = session(import_lines(kDesktop));
  ASSERT_EQ(imported.exit_code, 0) << imported.out;
  auto point = restore_point_in_child(Client::ClaudeDesktop);
  ASSERT_TRUE(point.has_value());
  // The first temporary a restore writes is its safety copy's, which holds the key.
  auto killed = restore_in_child(Client::ClaudeDesktop, *point, "crash=temp-written-1");
  EXPECT_EQ(killed.exit_code, -1) << killed.out;
  const auto recovery = locations.data_dir / "recovery";
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(recovery))
      if (store::is_own_temporary_name(item.path().filename().string()))
        found.push_back(item.path().string());
    return found;
  };
  ASSERT_EQ(temporaries().size(), 1u);

  auto again = session(import_lines(kDesktop));
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(temporaries(), std::vector<std::string>());
  EXPECT_TRUE(no_temporary_files());
}

TEST_F(ImportCrash, TwoImportsRacingNeverMixTheirFiles) {
  // The installed-client probe runs while the import holds the lock: the "codex" found in PATH says when
  // it has started and waits for the test, so that the second import surely meets the first.
  std::filesystem::create_directories(home.path() / "bin");
  put(home.path() / "bin" / "codex",
      "#!/bin/sh\n"
      ": > \"$HOME/probing\"\n"
      "i=0\n"
      "while [ ! -e \"$HOME/release\" ] && [ $i -lt 15 ]; do /bin/sleep 0.1; i=$((i+1)); done\n"
      "echo 'codex-cli 0.162.0'\n");
  std::filesystem::permissions(home.path() / "bin" / "codex", std::filesystem::perms::owner_all);
  put(path_of(EntryKind::CodexConfig), "# mine\r\napproval_policy = \"never\"\r\n");
  const auto before = client_files();
  const testing::Selection selection{Client::Codex, {"gpt-5.4"}, "gpt-5.4"};
  station.on("/v1/models", {testing::StationReply::json(200, testing::model_list(selection.models))});

  auto first = std::async(std::launch::async, [&] { return session(import_lines(selection, "sk-first")); });
  for (int i = 0; i < 200 && !std::filesystem::exists(home.path() / "probing"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(home.path() / "probing"));
  auto second = session(import_lines(selection, "sk-second"));
  put(home.path() / "release", "");
  auto won = first.get();

  EXPECT_EQ(won.exit_code, 0) << won.out;
  EXPECT_EQ(second.exit_code, 1) << second.out;
  EXPECT_NE(second.out.find("\nerr 另一个导入操作正在进行，请稍后重试。\n"), std::string::npos) << second.out;
  // Both files are the winner's alone.
  const auto config = text_of(path_of(EntryKind::CodexConfig));
  ASSERT_TRUE(config.has_value());
  EXPECT_NE(config->find("experimental_bearer_token = \"sk-first\""), std::string::npos) << *config;
  EXPECT_EQ(config->find("sk-second"), std::string::npos);
  const auto catalog = text_of(path_of(EntryKind::CodexCatalog));
  ASSERT_TRUE(catalog.has_value());
  EXPECT_NE(catalog->find("\"slug\": \"gpt-5.4\""), std::string::npos);

  // The loser may try again once the winner is done; the restore then gives back the first state.
  auto retried = session(import_lines(selection, "sk-second"));
  EXPECT_EQ(retried.exit_code, 0) << retried.out;
  EXPECT_NE(text_of(path_of(EntryKind::CodexConfig))->find("sk-second"), std::string::npos);
  ASSERT_TRUE(restore_in_children(Client::Codex));
  std::filesystem::remove(home.path() / "probing");
  std::filesystem::remove(home.path() / "release");
  EXPECT_EQ(client_files(), before);
}

}  // namespace
}  // namespace quillmark::app
