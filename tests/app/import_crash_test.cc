// A real import in a child process (qmdev session) stopped at each named step, or failing at each single
// write, replace, flush and removal, is brought back byte for byte by the restore; two imports racing from
// two processes never mix their files.
#include <gtest/gtest.h>

#include <functional>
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

  // A discovery with this key and the import of the selection, both in `on`.
  Result<Json> import_with_key(AppState& on, const testing::Selection& selection, const std::string& key) {
    station.on("/v1/models", {testing::StationReply::json(200, testing::model_list(selection.models))});
    auto found = discover_models(on, DiscoveryInput{selection.client, key, station.base_url()}, network);
    if (!found) return fail(found.error());
    return import_config(on, input_for(selection, (*found)["discoveryId"].get<std::string>()));
  }

  // Restores in this process until the client has no restore point left, over a client file that a torn
  // write left as neither its old nor its new text too.
  void restore_all(Client client) {
    for (int round = 0; round < 3; ++round) {
      if (restore_point(client)["available"] != true) return;
      auto restored = restore(client, true);
      ASSERT_TRUE(restored.has_value()) << restored.error();
    }
    ADD_FAILURE() << "a restore point is still listed: " << restore_point(client).dump();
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

// An import killed before or after it wrote the backup marker, first or second since the last restore, and
// undone by the restore: the backup marker is as it was before that import, so the restore points say what
// is really there and a later edit, imported and restored, comes back.
TEST_F(ImportCrash, UndoingAnInterruptedImportPutsTheBackupMarkerBackAsItWas) {
  struct MainFile {
    Client client;
    EntryKind kind;
    std::string original;
    std::string edited;
  };
  const MainFile mains[] = {
      {Client::Claude, EntryKind::ClaudeSettings, "{\"theme\": \"dark\"}\n", "{\"theme\": \"light\"}\n"},
      {Client::Codex, EntryKind::CodexConfig, "# mine\nmodel = \"o3\"\n", "# edited\nmodel = \"o4\"\n"}};
  for (const MainFile& m : mains) {
    const testing::Selection selection = testing::golden_selection(m.client);
    const auto backup = store::marker_path(locations, m.client, false);
    const auto pending = store::marker_path(locations, m.client, true);
    for (const bool second : {false, true}) {
      for (const std::string fault : {"crash=file-written-1", "crash=backup-written"}) {
        SCOPED_TRACE(std::string(client_id(m.client)) + (second ? ", second import, " : ", first import, ") +
                     fault);
        std::filesystem::remove_all(home.path());
        std::filesystem::create_directories(home.path() / "bin");
        station.on("/v1/models", {testing::StationReply::json(200, testing::model_list(selection.models))});
        put(path_of(m.kind), m.original);
        const auto original = client_files();
        if (second) {
          auto first = session(import_lines(selection, "sk-first"));
          ASSERT_EQ(first.exit_code, 0) << first.out;
        }
        const auto before = client_files();
        const auto marker_before = text_of(backup);

        auto killed = session(import_lines(selection), fault);
        ASSERT_EQ(killed.exit_code, -1) << killed.out;
        auto point = restore_point_in_child(m.client);
        ASSERT_TRUE(point.has_value());
        ASSERT_EQ((*point)["pending"], true) << point->dump();
        auto undone = restore_in_child(m.client, *point);
        ASSERT_EQ(undone.exit_code, 0) << undone.out;
        EXPECT_EQ(client_files(), before);
        EXPECT_FALSE(std::filesystem::exists(pending));
        EXPECT_EQ(text_of(backup), marker_before);

        point = restore_point_in_child(m.client);
        ASSERT_TRUE(point.has_value());
        EXPECT_EQ((*point)["available"], second) << point->dump();
        for (const Json& file : (*point)["files"]) EXPECT_EQ(file["modifiedSinceImport"], false);
        if (second) {
          // A plain restore goes back to the files before the first import.
          auto restored = restore_in_child(m.client, *point);
          ASSERT_EQ(restored.exit_code, 0) << restored.out;
          EXPECT_EQ(client_files(), original);
        }

        put(path_of(m.kind), m.edited);
        const auto edited = client_files();
        auto imported = session(import_lines(selection));
        ASSERT_EQ(imported.exit_code, 0) << imported.out;
        point = restore_point_in_child(m.client);
        ASSERT_TRUE(point.has_value());
        auto restored = restore_in_child(m.client, *point);
        ASSERT_EQ(restored.exit_code, 0) << restored.out;
        EXPECT_EQ(client_files(), edited);
        EXPECT_EQ(restore_point_in_child(m.client).value_or(Json())["available"], false);
      }
    }
  }

  // A pending marker of an earlier build does not say what the backup marker held: the restore puts the
  // files back and leaves the backup marker as it finds it.
  const testing::Selection selection = testing::golden_selection(Client::Claude);
  std::filesystem::remove_all(home.path());
  std::filesystem::create_directories(home.path() / "bin");
  station.on("/v1/models", {testing::StationReply::json(200, testing::model_list(selection.models))});
  put(path_of(EntryKind::ClaudeSettings), "{}\n");
  const auto before = client_files();
  ASSERT_EQ(session(import_lines(selection), "crash=backup-written").exit_code, -1);
  const auto pending = store::marker_path(locations, Client::Claude, true);
  Json earlier = formats::json::parse_json_strict(text_of(pending).value()).value().value;
  ASSERT_EQ(earlier.erase("backupBefore"), 1u);
  put(pending, earlier.dump());
  const auto left = text_of(store::marker_path(locations, Client::Claude, false));
  ASSERT_TRUE(left.has_value());
  auto point = restore_point_in_child(Client::Claude);
  ASSERT_TRUE(point.has_value());
  auto undone = restore_in_child(Client::Claude, *point);
  ASSERT_EQ(undone.exit_code, 0) << undone.out;
  EXPECT_EQ(client_files(), before);
  EXPECT_FALSE(std::filesystem::exists(pending));
  EXPECT_EQ(text_of(store::marker_path(locations, Client::Claude, false)), left);
}

// A write that puts down only half its bytes and answers success, at each marker and at the safety copy, is
// caught by reading it back: the import or restore never answers ok over it (an ok answer would have to
// leave markers that load), it fails with its sentence and leaves a restore that can be carried out or the
// files as they were, and the restore points list no error. Whatever happened, the restores bring back every
// byte.
TEST_F(ImportCrash, TornMarkersAndSafetyCopiesAreCaughtBeforeAnythingReliesOnThem) {
  struct Home {
    Client client;
    std::vector<std::pair<EntryKind, std::string>> files;
  };
  const std::pair<EntryKind, std::string> settings = {EntryKind::ClaudeSettings, "{\"theme\": \"深色\"}\n"};
  const Home homes[] = {
      {Client::Claude, {settings}},
      {Client::ClaudeVscode,
       {settings, {EntryKind::ClaudeVscode, "{\n  // 我的\n  \"editor.tabSize\": 2\n}\n"}}},
      {Client::ClaudeDesktop,
       {{EntryKind::ClaudeDesktopProfile, "{}\n"},
        {EntryKind::ClaudeDesktopMeta, "{\"entries\": []}\n"},
        {EntryKind::ClaudeThreepConfig, "{\"mine\": 1}\n"},
        {EntryKind::ClaudeDesktopConfig, "{\"mine\": \"二\"}\n"}}},
      {Client::Codex, {{EntryKind::CodexConfig, "# 我的\nmodel = \"o3\"\n"}}},
  };
  const auto recovery = locations.data_dir / "recovery";
  const auto safety_copies_parse = [&] {
    if (!std::filesystem::exists(recovery)) return;
    for (const auto& item : std::filesystem::directory_iterator(recovery)) {
      EXPECT_TRUE(formats::json::parse_json_strict(text_of(item.path()).value_or("")).has_value())
          << item.path();
    }
  };

  for (const Home& h : homes) {
    const testing::Selection selection = testing::golden_selection(h.client);
    const auto pending = store::marker_path(locations, h.client, true);
    const auto backup = store::marker_path(locations, h.client, false);
    for (const bool over_an_earlier_import : {false, true}) {
      const std::string scenario =
          std::string(client_id(h.client)) + (over_an_earlier_import ? ", over an earlier import" : "");
      // The client's files, and an earlier import with another key when asked; the files before any import.
      const auto arrange = [&] {
        std::filesystem::remove_all(home.path());
        std::filesystem::create_directories(home.path() / "bin");
        for (const auto& [kind, text] : h.files) put(path_of(kind), text);
        const auto original = client_files();
        if (over_an_earlier_import) {
          auto earlier = import_with_key(state, selection, "sk-earlier");
          EXPECT_TRUE(earlier.has_value()) << earlier.error();
        }
        return original;
      };
      const auto import_in = [&](testing::FaultFileSystem& fs) {
        AppState faulty(fakes.with(fs), locations);
        return import_with_key(faulty, selection, testing::kGoldenKey);
      };
      const auto restore_in = [&](testing::FaultFileSystem& fs) {
        const Json listed = restore_point(h.client);
        EXPECT_TRUE(listed["reviewId"].is_string()) << listed.dump();
        AppState faulty(fakes.with(fs), locations);
        return restore_config(faulty, h.client,
                              listed["reviewId"].is_string() ? listed["reviewId"].get<std::string>() : "",
                              false);
      };
      // The numbers of the writes `work` makes, without faults, to the program's own files: each write puts
      // down one temporary file and replaces its target with it.
      const auto own_writes = [&](const std::function<void(testing::FaultFileSystem&)>& work) {
        testing::FaultFileSystem fs;
        std::vector<int> numbers;
        fs.before_replace = [&](const std::filesystem::path& target) {
          const auto folder = target.parent_path();
          if (folder == locations.data_dir || folder == recovery) numbers.push_back(fs.replaces + 1);
        };
        work(fs);
        restore_all(h.client);
        return numbers;
      };

      const auto import_writes = own_writes([&](testing::FaultFileSystem& fs) {
        arrange();
        EXPECT_TRUE(import_in(fs).has_value());
      });
      // The pending marker and the backup marker.
      EXPECT_EQ(import_writes.size(), 2u) << scenario;
      std::vector<std::string> import_faults = {"tear=1,replace=2", "tear=1,replace=3"};
      for (const int n : import_writes) import_faults.push_back("tear=" + std::to_string(n));
      for (const std::string& faults : import_faults) {
        SCOPED_TRACE(scenario + ", import, " + faults);
        const auto original = arrange();
        const auto before = client_files();
        const auto marker_before = text_of(backup);
        testing::FaultFileSystem fs;
        ASSERT_TRUE(fs.configure(faults));
        auto imported = import_in(fs);
        const Json point = restore_point(h.client);
        EXPECT_TRUE(point["error"].is_null()) << point.dump();
        if (imported) {
          // Then the markers at least must be whole; but no tear here may pass for a good write.
          EXPECT_FALSE(std::filesystem::exists(pending));
          EXPECT_EQ(point["available"], true);
          ADD_FAILURE() << "answered ok over a torn marker";
        } else {
          EXPECT_NE(imported.error().find("写入后核对失败"), std::string::npos) << imported.error();
          if (std::filesystem::exists(pending)) {
            EXPECT_EQ(point["available"], true) << imported.error();
          } else {
            EXPECT_EQ(client_files(), before) << imported.error();
            EXPECT_EQ(text_of(backup), marker_before) << imported.error();
          }
        }
        restore_all(h.client);
        EXPECT_EQ(client_files(), original);
      }

      // The restore of an import, or of one interrupted over an earlier import.
      const auto arrange_restore = [&] {
        const auto original = arrange();
        if (over_an_earlier_import) {
          // Killed after its backup marker: the restore has that marker to put back.
          auto killed = session(import_lines(selection), "crash=backup-written");
          EXPECT_EQ(killed.exit_code, -1) << killed.out;
        } else {
          testing::FaultFileSystem none;
          EXPECT_TRUE(import_in(none).has_value());
        }
        return original;
      };
      const auto restore_writes = own_writes([&](testing::FaultFileSystem& fs) {
        arrange_restore();
        EXPECT_TRUE(restore_in(fs).has_value());
      });
      // The safety copy, and the backup marker put back as it was before the interrupted import.
      EXPECT_EQ(restore_writes.size(), over_an_earlier_import ? 2u : 1u) << scenario;
      for (const int n : restore_writes) {
        SCOPED_TRACE(scenario + ", restore, tear=" + std::to_string(n));
        const auto original = arrange_restore();
        const auto before = client_files();
        testing::FaultFileSystem fs;
        fs.tear_write_at = {n};
        auto restored = restore_in(fs);
        safety_copies_parse();
        const Json point = restore_point(h.client);
        EXPECT_TRUE(point["error"].is_null()) << point.dump();
        if (restored) {
          ADD_FAILURE() << "answered ok over a torn safety copy or marker";
        } else {
          EXPECT_NE(restored.error().find("写入后核对失败"), std::string::npos) << restored.error();
          EXPECT_TRUE(point["available"] == true || client_files() == before) << restored.error();
        }
        restore_all(h.client);
        EXPECT_EQ(client_files(), original);
      }
    }
  }
}

// A second import whose backup marker fails, and whose earlier backup marker then cannot be put back either
// (torn, its write or its replace failing), or whose pending marker cannot be deleted once the backup marker
// is in place: the pending marker is all that still holds the earlier backup marker, so it stays and the
// answer sends the user to the restore. The restore brings back that marker with the files, and from it the
// files before the first import, byte for byte.
TEST_F(ImportCrash, AnEarlierBackupMarkerThatCannotBePutBackKeepsThePendingMarkerForTheRestore) {
  struct Home {
    Client client;
    std::vector<std::pair<EntryKind, std::string>> files;
    int rewritten;  // the client files that the second import, with another key, writes
  };
  const std::pair<EntryKind, std::string> settings = {EntryKind::ClaudeSettings, "{\"theme\": \"深色\"}\n"};
  const Home homes[] = {
      {Client::Claude, {settings}, 1},
      {Client::ClaudeVscode,
       {settings, {EntryKind::ClaudeVscode, "{\n  // 我的\n  \"editor.tabSize\": 2\n}\n"}},
       2},
      {Client::ClaudeDesktop,
       {{EntryKind::ClaudeDesktopProfile, "{}\n"},
        {EntryKind::ClaudeDesktopMeta, "{\"entries\": []}\n"},
        {EntryKind::ClaudeThreepConfig, "{\"mine\": 1}\n"}},
       1},
      {Client::Codex, {{EntryKind::CodexConfig, "# 我的\nmodel = \"o3\"\n"}}, 1},
  };
  // The second import's writes and replaces: 1 the pending marker, then the client files, then the backup
  // marker and the earlier one put back (3 and 4 where one client file changes). Removals: 1 the pending
  // marker. `faults` is written for one client file; with more, the numbers past 1 move on.
  struct Fault {
    const char* faults;
    const char* commit_failure;
    std::function<std::string(const std::filesystem::path&)> put_back_failure;  // given the backup marker
  };
  const std::string not_read_back = "原配置备份写入后核对失败，正在恢复原配置。";
  const std::string not_finished = "配置已写入，但完成标记失败；请使用恢复配置检查。";
  const auto temp_write_failed = [](const std::filesystem::path&) {
    return std::string("写入临时配置失败。");
  };
  const Fault faults[] = {
      {"tear=3/4", not_read_back.c_str(),
       [](const std::filesystem::path&) { return std::string("未能还原原配置备份，写入后核对失败。"); }},
      {"tear=3,write=4", not_read_back.c_str(), temp_write_failed},
      {"tear=3,replace=4", not_read_back.c_str(),
       [](const std::filesystem::path& marker) {
         return "无法替换 " + path_text(marker) + "，请关闭占用文件的程序后重试。";
       }},
      {"remove=1,write=4", not_finished.c_str(), temp_write_failed},
  };
  for (const Home& h : homes) {
    const testing::Selection selection = testing::golden_selection(h.client);
    const auto pending = store::marker_path(locations, h.client, true);
    const auto backup = store::marker_path(locations, h.client, false);
    for (const Fault& f : faults) {
      testing::FaultFileSystem fs;
      ASSERT_TRUE(fs.configure(f.faults));
      for (auto* numbers : {&fs.tear_write_at, &fs.fail_write_at, &fs.fail_replace_at}) {
        std::set<int> moved;
        for (const int number : *numbers) moved.insert(number + h.rewritten - 1);
        *numbers = moved;
      }
      SCOPED_TRACE(std::string(client_id(h.client)) + ", " + f.faults + ", " + std::to_string(h.rewritten) +
                   " client file(s)");
      std::filesystem::remove_all(home.path());
      std::filesystem::create_directories(home.path() / "bin");
      for (const auto& [kind, text] : h.files) put(path_of(kind), text);
      const auto original = client_files();
      auto first = import_with_key(state, selection, "sk-first");
      ASSERT_TRUE(first.has_value()) << first.error();
      const auto after_first = client_files();
      const auto first_marker = text_of(backup);
      ASSERT_TRUE(first_marker.has_value());

      AppState faulty(fakes.with(fs), locations);
      auto imported = import_with_key(faulty, selection, testing::kGoldenKey);
      ASSERT_FALSE(imported.has_value());
      EXPECT_EQ(imported.error(), std::string(f.commit_failure) + " " + f.put_back_failure(backup) +
                                      " 备份已保留，请先点击恢复配置。");
      ASSERT_TRUE(std::filesystem::exists(pending));
      EXPECT_EQ(client_files(), after_first);
      // Until the restore, every import stops at the one that was not undone.
      auto later = import_with_key(state, selection, "sk-later");
      EXPECT_EQ(later.error(), "上次导入被中断，请先点击恢复配置。");

      Json point = restore_point(h.client);
      EXPECT_EQ(point["pending"], true) << point.dump();
      for (const Json& file : point["files"]) EXPECT_EQ(file["modifiedSinceImport"], false) << point.dump();
      auto undone = restore(h.client);
      ASSERT_TRUE(undone.has_value()) << undone.error();
      EXPECT_EQ((*undone)["wasPending"], true);
      EXPECT_EQ(client_files(), after_first);
      EXPECT_FALSE(std::filesystem::exists(pending));
      EXPECT_EQ(text_of(backup), first_marker);

      point = restore_point(h.client);
      EXPECT_EQ(point["available"], true) << point.dump();
      EXPECT_EQ(point["pending"], false) << point.dump();
      for (const Json& file : point["files"]) EXPECT_EQ(file["modifiedSinceImport"], false) << point.dump();
      auto restored = restore(h.client);
      ASSERT_TRUE(restored.has_value()) << restored.error();
      EXPECT_EQ(client_files(), original);
      EXPECT_EQ(restore_point(h.client)["available"], false);
    }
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

// A file takes its mode before its name: an import or a restore killed right after any one of its replaces
// leaves each client file with its old text and old mode or its new text and new mode, never the new text
// with the temporary file's owner-only mode. Claude Desktop's files are shared with the group here (0664),
// and only the one that holds the key loses that.
TEST_F(ImportCrash, KilledRightAfterAnyReplaceEachFileHoldsItsTextWithItsMode) {
  auto arrange = [&] {
    arrange_desktop_home();
    put(path_of(EntryKind::ClaudeDesktopConfig), "{\"mine\": 2}\n");
    for (EntryKind kind : {EntryKind::ClaudeDesktopProfile, EntryKind::ClaudeDesktopMeta,
                           EntryKind::ClaudeThreepConfig, EntryKind::ClaudeDesktopConfig})
      ASSERT_EQ(::chmod(path_of(kind).c_str(), 0664), 0);
  };
  // Every client file with its text and mode.
  auto files = [&] {
    std::map<std::string, std::pair<std::string, mode_t>> out;
    for (const auto& [relative, text] : client_files())
      out[relative] = {text, mode_of(home.path() / relative)};
    return out;
  };
  arrange();
  const auto before = files();
  auto imported = session(import_lines(kDesktop));
  ASSERT_EQ(imported.exit_code, 0) << imported.out;
  const auto after = files();
  ASSERT_NE(after, before);
  // Each file is either as it was or as the whole operation leaves it, text and mode together.
  auto expect_whole = [&](const std::string& stop) {
    for (const auto& [relative, now] : files()) {
      EXPECT_TRUE(now == before.at(relative) || now == after.at(relative))
          << stop << ": " << relative << " holds "
          << (now.first == before.at(relative).first ? "its old" : "its new") << " text with mode "
          << std::oct << now.second;
    }
  };
  // Runs the operation killed right after its first replace, its second, and so on until it runs through,
  // and restores after each kill; how many replaces it made.
  auto kill_after_each_replace = [&](const std::string& what,
                                     const std::function<testing::ProcessResult(const std::string&)>& run) {
    int replaces = 0;
    for (int n = 1; n < 20; ++n) {
      const std::string stop = "crash=replaced-" + std::to_string(n);
      auto killed = run(stop);
      if (killed.exit_code == 0) break;
      EXPECT_EQ(killed.exit_code, -1) << what << ", " << stop << ": " << killed.out;
      if (killed.exit_code != -1) break;
      ++replaces;
      expect_whole(what + ", " + stop);
      EXPECT_TRUE(restore_in_children(Client::ClaudeDesktop));
      EXPECT_EQ(files(), before);
    }
    return replaces;
  };
  // The pending marker, the four files and the backup marker at the least.
  EXPECT_GE(kill_after_each_replace("import",
                                    [&](const std::string& stop) {
                                      arrange();
                                      return session(import_lines(kDesktop), stop);
                                    }),
            6);
  // The safety copy and the four files.
  EXPECT_GE(kill_after_each_replace("restore",
                                    [&](const std::string& stop) {
                                      arrange();
                                      auto whole = session(import_lines(kDesktop));
                                      EXPECT_EQ(whole.exit_code, 0) << whole.out;
                                      auto point = restore_point_in_child(Client::ClaudeDesktop);
                                      return restore_in_child(Client::ClaudeDesktop, point.value_or(Json()),
                                                              stop);
                                    }),
            5);
}

// A restore answers ok only once each file holds its old text with the mode it had. A mode that cannot be
// set stops the restore before the file is replaced, and a restore killed right after the replace leaves the
// old text with its mode; either keeps the marker. A file whose old text is back already (put back by hand)
// gets its mode alone, and when even that fails the restore says so and keeps its marker.
TEST_F(ImportCrash, ARestoreIsDoneOnlyOnceTheRecordedModeIsBack) {
  const testing::Selection selection = testing::golden_selection(Client::Claude);
  const auto settings = path_of(EntryKind::ClaudeSettings);
  const std::string mine = "{\"theme\": \"深色\"}\n";
  auto arrange_imported = [&] {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path() / "bin");
    station.on("/v1/models", {testing::StationReply::json(200, testing::model_list(selection.models))});
    put(settings, mine);
    ::chmod(settings.c_str(), 0644);
    auto imported = session(import_lines(selection));
    ASSERT_EQ(imported.exit_code, 0) << imported.out;
    ASSERT_EQ(mode_of(settings), 0600u);
  };
  const std::string cannot_set_mode =
      "无法设置 " + path_text(settings) + " 的文件权限，请检查文件权限后重试。";
  struct Stop {
    const char* faults;
    bool killed;
  };
  // Replaces of the restore: 1 the safety copy, 2 the settings; the settings' mode is its first mode change.
  for (const Stop& stop : {Stop{"mode=1", false}, Stop{"crash=replaced-2", true}}) {
    SCOPED_TRACE(stop.faults);
    arrange_imported();
    const std::string imported = *text_of(settings);
    auto point = restore_point_in_child(Client::Claude);
    ASSERT_TRUE(point.has_value());
    auto stopped = restore_in_child(Client::Claude, *point, stop.faults);
    if (stop.killed) {
      EXPECT_EQ(stopped.exit_code, -1) << stopped.out;
      EXPECT_EQ(text_of(settings), mine);
      EXPECT_EQ(mode_of(settings), 0644u);
    } else {
      EXPECT_EQ(stopped.exit_code, 1) << stopped.out;
      EXPECT_NE(stopped.out.find("err " + cannot_set_mode + " 恢复前的配置已保留在 "), std::string::npos)
          << stopped.out;
      EXPECT_EQ(text_of(settings), imported);
      EXPECT_EQ(mode_of(settings), 0600u);
    }
    ASSERT_TRUE(std::filesystem::exists(store::marker_path(locations, Client::Claude, false)));
    ASSERT_TRUE(restore_in_children(Client::Claude));
    EXPECT_EQ(text_of(settings), mine);
    EXPECT_EQ(mode_of(settings), 0644u);
  }

  SCOPED_TRACE("the old text put back by hand");
  arrange_imported();
  put(settings, mine);
  auto point = restore_point_in_child(Client::Claude);
  ASSERT_TRUE(point.has_value());
  auto refused = restore_in_child(Client::Claude, *point, "mode=1");
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_NE(refused.out.find("err " + cannot_set_mode + " 恢复前的配置已保留在 "), std::string::npos)
      << refused.out;
  EXPECT_EQ(mode_of(settings), 0600u);
  ASSERT_TRUE(std::filesystem::exists(store::marker_path(locations, Client::Claude, false)));
  ASSERT_TRUE(restore_in_children(Client::Claude));
  EXPECT_EQ(text_of(settings), mine);
  EXPECT_EQ(mode_of(settings), 0644u);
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
