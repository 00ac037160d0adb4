/*
 * Exercises an import of client configuration as a small transaction: backup_and_commit records
 * the old texts in a pending marker, replaces the planned files, reads them back, writes the
 * backup marker and removes the pending one. Tests give it a plan of new text, expected old text
 * and kind, then compare the files, both markers and the exact answer with what should remain.
 * Failures come from a FaultFileSystem, which counts writes, replaces, flushes and removes and
 * fails chosen calls, or from hooks run at named points. Fault numbers therefore depend on the
 * order of the plan and of the commit's steps. The later tests drive rollback_from_manifest
 * directly on a pending marker left by a stopped import.
 */
#include "store/commit.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "store/file_primitives.h"
#include "store/restore.h"
#include "store_fixture.h"
#include "support/fake_platform.h"
#include "support/fault_file_system.h"

namespace quillmark::store {
namespace {

using testing::FaultFileSystem;

// The path helpers are bound to Client::Codex, so tests for another client build their marker
// paths with marker_path. The last argument of marker_path selects the marker: true for the
// pending one, false for the backup.
class CommitTest : public testing::StoreTest {
 protected:
  std::filesystem::path path_of(EntryKind kind) const { return entry_file_path(locations, kind); }
  std::filesystem::path pending() const { return marker_path(locations, Client::Codex, true); }
  std::filesystem::path backup() const { return marker_path(locations, Client::Codex, false); }

  // Codex with a config and a catalogue that exist and an auth file the import creates.
  WritePlan codex_plan() {
    // Calling this also resets the config and catalogue on disk to the texts the plan expects. It
    // does not remove an auth file left by an earlier round, and std::nullopt means that file must
    // not exist, so loops delete it themselves. The order config, catalogue, auth is what the
    // fault numbers in the tests count on.
    put(path_of(EntryKind::CodexConfig), "model = \"old\"\n");
    put(path_of(EntryKind::CodexCatalog), "{\"models\":[]}");
    return {
        PlannedWrite{"model = \"new\"\n", "model = \"old\"\n", EntryKind::CodexConfig},
        PlannedWrite{"{\"models\":[1]}", "{\"models\":[]}", EntryKind::CodexCatalog},
        PlannedWrite{"{\"key\":1}", std::nullopt, EntryKind::CodexAuth},
    };
  }

  void expect_old_files() {
    EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"old\"\n");
    EXPECT_EQ(text_of(path_of(EntryKind::CodexCatalog)), "{\"models\":[]}");
    // std::nullopt stands for an absent file, not an empty one: undoing a created file means
    // deleting it.
    EXPECT_EQ(text_of(path_of(EntryKind::CodexAuth)), std::nullopt);
  }

  // The client's backup marker as the restore would load it.
  Backup read_manifest(Client client) {
    // This loads through the same function and checks as the product code, so a marker that is
    // malformed or names other paths fails here. On failure the test is marked failed and an empty
    // Backup is returned.
    auto loaded = load_backup_manifest(files, locations, client, marker_path(locations, client, false));
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
    return loaded ? loaded->backup : Backup{};
  }
};

// Old and new text are both "{}", so the commit answers success with false. The file list must
// stay the same, which means that not even a marker is created for such a plan.
TEST_F(CommitTest, APlanThatChangesNothingWritesNothing) {
  put(path_of(EntryKind::ClaudeSettings), "{}");
  const auto before = all_files();
  auto changed = backup_and_commit(files, clock, locations, Client::Claude,
                                   {PlannedWrite{"{}", "{}", EntryKind::ClaudeSettings}});
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_FALSE(*changed);
  EXPECT_EQ(all_files(), before);
}

TEST_F(CommitTest, WritesOnlyChangedFilesAndRecordsThemInBothManifests) {
  put(path_of(EntryKind::ClaudeSettings), "{\"a\":1}");
  put(locations.vscode_settings, "{}");
  // The unchanged VS Code file comes first in the plan, so the single recorded entry shows that
  // unchanged files are filtered out and not merely cut from the end.
  const WritePlan plan = {PlannedWrite{"{}", "{}", EntryKind::ClaudeVscode},
                          PlannedWrite{"{\"a\":2}", "{\"a\":1}", EntryKind::ClaudeSettings}};
  auto changed = backup_and_commit(files, clock, locations, Client::ClaudeVscode, plan);
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(text_of(path_of(EntryKind::ClaudeSettings)), "{\"a\":2}");
  EXPECT_FALSE(std::filesystem::exists(marker_path(locations, Client::ClaudeVscode, true)));
  const Backup recorded = read_manifest(Client::ClaudeVscode);
  EXPECT_EQ(recorded.client, Client::ClaudeVscode);
  ASSERT_EQ(recorded.entries.size(), 1u);
  // An entry pairs the old text, needed to go back, with the hash of the new text, needed to
  // recognise later whether the file is still as the import left it. The mode matches the one on
  // disk because an existing file without a key keeps its mode.
  EXPECT_EQ(recorded.entries[0],
            (Entry{EntryKind::ClaudeSettings, path_text(path_of(EntryKind::ClaudeSettings)), "{\"a\":1}",
                   sha256_hex("{\"a\":2}"), mode_of(path_of(EntryKind::ClaudeSettings))}));
  // The marker holds complete old configuration texts, so it must be readable by its owner only.
  EXPECT_EQ(mode_of(marker_path(locations, Client::ClaudeVscode, false)), 0600u);
}

TEST_F(CommitTest, ASecondImportKeepsTheFirstBeforeAndAppendsNewKinds) {
  // The marker laid out here says an earlier import found "first" and left the "old" text, whose
  // hash matches the file now on disk. The import runs as CodexDesktop but reads and updates the
  // Codex marker, so the two clients share one backup.
  put(backup(),
      R"({"version":1,"client":"codex","createdAt":12345,"entries":[{"kind":"CodexConfig","path":")" +
          path_text(path_of(EntryKind::CodexConfig)) + R"(","before":"first","after_hash":")" +
          sha256_hex("model = \"old\"\n") + R"("}]})");
  ASSERT_TRUE(backup_and_commit(files, clock, locations, Client::CodexDesktop, codex_plan()).has_value());
  const Backup merged = read_manifest(Client::Codex);
  EXPECT_EQ(merged.created_at, 12345u);
  ASSERT_EQ(merged.entries.size(), 3u);
  // The merge keeps "first", so a restore goes back to the state before the earliest import, while
  // the hash moves on to the text just written. Keeping the old hash would make the import's own
  // file look like a foreign change.
  EXPECT_EQ(merged.entries[0].before, "first");
  EXPECT_EQ(merged.entries[0].after_hash, sha256_hex("model = \"new\"\n"));
  EXPECT_EQ(merged.entries[1].kind, EntryKind::CodexCatalog);
  EXPECT_EQ(merged.entries[1].before, "{\"models\":[]}");
  EXPECT_EQ(merged.entries[2].kind, EntryKind::CodexAuth);
  EXPECT_EQ(merged.entries[2].before, std::nullopt);
}

TEST_F(CommitTest, AMarkerWithoutTimeTakesItsModificationTime) {
  put(backup(), R"({"version":1,"client":"codex","entries":[{"kind":"CodexAuth","path":")" +
                    path_text(path_of(EntryKind::CodexAuth)) + R"(","before":null,"after_hash":")" +
                    sha256_hex("x") + R"("}]})");
  // The modification time is set by hand because the import replaces the marker and so gives the
  // file a new time. Reading 1600000000 afterwards shows that the value was taken from the old
  // file and stored in the merged marker.
  timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, backup().c_str(), times, 0), 0);
  put(path_of(EntryKind::CodexAuth), "x");
  WritePlan plan = {PlannedWrite{"y", "x", EntryKind::CodexAuth}};
  ASSERT_TRUE(backup_and_commit(files, clock, locations, Client::Codex, plan).has_value());
  EXPECT_EQ(read_manifest(Client::Codex).created_at, 1'600'000'000u);
}

TEST_F(CommitTest, RefusalsBeforeAnythingIsWritten) {
  // The plan is made once, before any case is arranged, so each arrangement acts as a change made
  // between planning and committing.
  auto plan = codex_plan();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string sentence;
  };
  const Case cases[] = {
      {"pending marker", [&] { put(pending(), "{}"); }, "上次导入被中断，请先点击恢复配置。"},
      {"changed since planning", [&] { put(path_of(EntryKind::CodexCatalog), "{\"models\":[2]}"); },
       "配置刚被其他程序修改，请关闭客户端后重试。"},
      {"file appeared since planning", [&] { put(path_of(EntryKind::CodexAuth), ""); },
       "配置刚被其他程序修改，请关闭客户端后重试。"},
      {"corrupt backup marker", [&] { put(backup(), "{"); }, "备份文件损坏，未修改任何配置。"},
      {"backup marker from another directory",
       [&] {
         // The hash has the 64 characters of a SHA-256 in hex, so the entry is well formed and the
         // refusal comes from its path, which is not where the auth file lives now.
         put(backup(),
             R"({"version":1,"client":"codex","entries":[{"kind":"CodexAuth","path":"/old/auth.json","after_hash":")" +
                 std::string(64, '0') + R"("}]})");
       },
       "客户端配置目录已改变，自动恢复已停止。请切回原目录后恢复。"},
      {"backup marker is a directory", [&] { std::filesystem::create_directories(backup()); },
       path_text(backup()) + " 不是普通文件，不是本程序写下的记录。请把它移到别处后重试，未修改任何配置。"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(locations.data_dir);
    // Only the files written by this call matter here, and its returned plan is dropped. The auth
    // file is removed next because one case leaves an empty one behind, which would otherwise make
    // the following cases fail for the wrong reason.
    codex_plan();
    std::filesystem::remove(path_of(EntryKind::CodexAuth));
    c.arrange();
    // The snapshot is taken after the arrangement, so it includes the marker or file the case
    // added, and any marker the refused import created would show up as a difference.
    const auto before = all_files();
    auto changed = backup_and_commit(files, clock, locations, Client::Codex, plan);
    ASSERT_FALSE(changed.has_value()) << c.name;
    EXPECT_EQ(changed.error(), c.sentence) << c.name;
    EXPECT_EQ(all_files(), before) << c.name;
  }
}

TEST_F(CommitTest, AManifestOverTheSizeLimitIsRefused) {
  // The file itself stays 10 bytes under the limit. The manifest must hold its whole text plus the
  // path and a 64-character hash, which alone take more than the 10 spare bytes, so the backup is
  // what goes over. The check must come before any write, as a marker too large to load could not
  // be used to go back.
  put(path_of(EntryKind::ClaudeSettings), std::string(kMaxConfigBytes - 10, 'a'));
  WritePlan plan = {PlannedWrite{"{}", std::string(kMaxConfigBytes - 10, 'a'), EntryKind::ClaudeSettings}};
  const auto before = all_files();
  EXPECT_EQ(backup_and_commit(files, clock, locations, Client::Claude, plan).error(),
            "配置备份超过大小限制，未修改客户端配置。");
  EXPECT_EQ(all_files(), before);
}

// Replace calls of a three-file codex commit: 1 pending marker, 2-4 the files, 5 the backup marker.
TEST_F(CommitTest, AFailureAtEachStepIsRolledBackByteForByte) {
  struct Case {
    const char* faults;
    std::function<std::string()> error;
  };
  auto replace_error = [&](EntryKind kind) {
    return "无法替换 " + path_text(path_of(kind)) + "，请关闭占用文件的程序后重试。";
  };
  const Case cases[] = {
      {"replace=2", [&] { return replace_error(EntryKind::CodexConfig); }},
      {"replace=3", [&] { return replace_error(EntryKind::CodexCatalog); }},
      {"replace=4", [&] { return replace_error(EntryKind::CodexAuth); }},
      {"replace=5", [&] { return "无法替换 " + path_text(backup()) + "，请关闭占用文件的程序后重试。"; }},
      {"write=3", [] { return std::string("写入临时配置失败。"); }},
      {"remove=1", [] { return std::string("配置已写入，但完成标记失败；请使用恢复配置检查。"); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(locations.data_dir);
    const auto plan = codex_plan();
    std::filesystem::remove(path_of(EntryKind::CodexAuth));
    FaultFileSystem fs;
    ASSERT_TRUE(fs.configure(c.faults));
    auto changed = backup_and_commit(fs, clock, locations, Client::Codex, plan);
    ASSERT_FALSE(changed.has_value()) << c.faults;
    // The answer keeps the original cause first and appends the outcome of the rollback, so the
    // rollback never hides why the import failed.
    EXPECT_EQ(changed.error(), c.error() + " 已恢复导入前的文件。") << c.faults;
    expect_old_files();
    EXPECT_FALSE(std::filesystem::exists(pending())) << c.faults;
    // Not even a failure after the backup marker was written leaves the merged manifest behind.
    EXPECT_FALSE(std::filesystem::exists(backup())) << c.faults;
    for (const auto& name : all_files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// Some FUSE and network mounts cannot flush a folder and answer EINVAL or ENOTSUP: every import there still
// goes through. Any other answer stops it: before the first change when it is the program's own new folder,
// with everything rolled back when it comes after a file was replaced.
TEST_F(CommitTest, FolderFlushesThatTheFileSystemCannotDoDoNotStopTheImport) {
  struct Case {
    int error;
    std::function<std::string()> error_sentence;  // null: the import succeeds
  };
  const Case cases[] = {
      {EINVAL, nullptr},
      {ENOTSUP, nullptr},
      {EIO,
       [&] { return "已创建 " + path_text(locations.data_dir) + "，但无法把它写入磁盘，配置尚未写入。"; }},
  };
  for (const Case& c : cases) {
    // Without this, the data folder from the previous round would exist already and the import
    // would not have to create and flush it, which is the step where the EIO case stops.
    std::filesystem::remove_all(locations.data_dir);
    const auto plan = codex_plan();
    std::filesystem::remove(path_of(EntryKind::CodexAuth));
    FaultFileSystem fs;
    fs.directory_flush_error = c.error;
    auto changed = backup_and_commit(fs, clock, locations, Client::Codex, plan);
    if (!c.error_sentence) {
      ASSERT_TRUE(changed.has_value()) << c.error << ": " << changed.error();
      EXPECT_TRUE(*changed);
      EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"new\"\n");
      EXPECT_EQ(text_of(path_of(EntryKind::CodexAuth)), "{\"key\":1}");
      EXPECT_TRUE(std::filesystem::exists(backup())) << c.error;
      EXPECT_FALSE(std::filesystem::exists(pending())) << c.error;
    } else {
      ASSERT_FALSE(changed.has_value()) << c.error;
      // The sentence carries no note about a rollback, because the import stops before any client
      // file was touched.
      EXPECT_EQ(changed.error(), c.error_sentence()) << c.error;
      expect_old_files();
      EXPECT_FALSE(std::filesystem::exists(pending())) << c.error;
    }
  }
  // The program's folder exists; a failed flush after the first file is replaced is rolled back.
  const auto plan = codex_plan();
  std::filesystem::remove(path_of(EntryKind::CodexAuth));
  FaultFileSystem fs;
  // The number is set relative to the flushes counted so far, so it does not depend on how many
  // the folder and the pending marker needed. With 4 flushes done at this point, the failing one
  // would be the 6th.
  fs.on_point = [&](std::string_view point) {
    // The config's temporary file is flushed first, then its folder after the replace.
    if (point == "pending-written") fs.fail_flush_at = {fs.flushes + 2};
  };
  auto changed = backup_and_commit(fs, clock, locations, Client::Codex, plan);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(),
            "已替换 " + path_text(path_of(EntryKind::CodexConfig)) +
                "，但无法把所在文件夹的更改写入磁盘，断电后这次更改可能丢失。 已恢复导入前的文件。");
  expect_old_files();
  EXPECT_FALSE(std::filesystem::exists(pending()));
}

TEST_F(CommitTest, AFailingPendingMarkerWriteIsTheAnswerAndNothingElseHappens) {
  const auto plan = codex_plan();
  const auto before = all_files();
  FaultFileSystem fs;
  // The first replace is the pending marker. Without it no client file may change, since there
  // would be no record to go back to, so the answer names the marker and mentions no rollback.
  fs.fail_replace_at = {1};
  EXPECT_EQ(backup_and_commit(fs, clock, locations, Client::Codex, plan).error(),
            "无法替换 " + path_text(pending()) + "，请关闭占用文件的程序后重试。");
  std::set<std::string> after = all_files();
  // The data folder is created before the marker is written into it and may remain after the
  // failure, so it is left out of the comparison.
  after.erase(".quillmark");
  EXPECT_EQ(after, before);
}

// The commit compares each file with its planned old text again just before replacing it, so an
// edit made after the first file was written is noticed. The catalogue then holds neither its old
// nor its new text, so the rollback refuses as a whole: the config stays new and the pending
// marker is kept for the restore.
TEST_F(CommitTest, AFileChangedBetweenWritesStopsAndKeepsTheBackup) {
  const auto plan = codex_plan();
  FaultFileSystem fs;
  fs.on_point = [&](std::string_view point) {
    if (point == "file-written-1") put(path_of(EntryKind::CodexCatalog), "edited");
  };
  EXPECT_EQ(backup_and_commit(fs, clock, locations, Client::Codex, plan).error(),
            "配置被其他程序修改，导入已停止。 备份已保留，请先点击恢复配置。");
  EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"new\"\n");
  EXPECT_EQ(text_of(path_of(EntryKind::CodexCatalog)), "edited");
  EXPECT_TRUE(std::filesystem::exists(pending()));
  EXPECT_FALSE(std::filesystem::exists(backup()));
}

// The hook rewrites the config after the third file, before the read-back. The rollback accepts a
// file that holds its new text or already holds its old one, so "old" can be rolled back, while
// "third" belongs to someone else and must not be overwritten.
TEST_F(CommitTest, AReadBackMismatchRollsBackOnlyWhenTheFileHoldsItsOldText) {
  struct Case {
    std::string written_back;
    std::string answer;
  };
  const std::string verify = "写入后的配置校验失败，正在恢复原配置。";
  for (const Case& c : {Case{"model = \"old\"\n", verify + " 已恢复导入前的文件。"},
                        Case{"third", verify + " 备份已保留，请先点击恢复配置。"}}) {
    std::filesystem::remove_all(locations.data_dir);
    const auto plan = codex_plan();
    std::filesystem::remove(path_of(EntryKind::CodexAuth));
    FaultFileSystem fs;
    fs.on_point = [&](std::string_view point) {
      if (point == "file-written-3") put(path_of(EntryKind::CodexConfig), c.written_back);
    };
    EXPECT_EQ(backup_and_commit(fs, clock, locations, Client::Codex, plan).error(), c.answer);
    if (c.written_back == "third") {
      EXPECT_TRUE(std::filesystem::exists(pending()));
      // The auth file would be the first one undone. That it is still there shows that the foreign
      // config was found before anything was rolled back.
      EXPECT_EQ(text_of(path_of(EntryKind::CodexAuth)), "{\"key\":1}");
    } else {
      expect_old_files();
      EXPECT_FALSE(std::filesystem::exists(pending()));
    }
  }
}

TEST_F(CommitTest, AFailingRollbackKeepsThePendingMarker) {
  // The commit fails at the third file, then the rollback cannot put the second back.
  const auto plan = codex_plan();
  FaultFileSystem fs;
  // The replaces run 1 pending marker, 2 config, 3 catalogue, 4 auth. The rollback works from the
  // last entry and has no auth file to delete, so replace 5 is the catalogue going back to its old
  // text.
  fs.fail_replace_at = {4, 5};
  EXPECT_EQ(backup_and_commit(fs, clock, locations, Client::Codex, plan).error(),
            "无法替换 " + path_text(path_of(EntryKind::CodexAuth)) +
                "，请关闭占用文件的程序后重试。 备份已保留，请先点击恢复配置。");
  EXPECT_TRUE(std::filesystem::exists(pending()));
  EXPECT_EQ(text_of(path_of(EntryKind::CodexCatalog)), "{\"models\":[1]}");
}

// The answer sends the user to the restore only when one can be carried out; else it says where the old
// texts are kept.
TEST_F(CommitTest, AFailedRollbackSendsTheUserToTheRestoreOnlyWhenOneIsPossible) {
  const auto plan = codex_plan();
  const auto catalog = path_of(EntryKind::CodexCatalog);
  const auto elsewhere = home.path() / "elsewhere.json";
  put(elsewhere, "{\"models\":[]}");
  FaultFileSystem fs;
  // The link leads to a file with exactly the text the plan expects, so comparing texts alone
  // would let the import go on. It is refused because it is a link.
  fs.on_point = [&](std::string_view point) {
    if (point != "file-written-1") return;
    std::filesystem::remove(catalog);
    std::filesystem::create_symlink(elsewhere, catalog);
  };
  const std::string link = path_text(catalog) + " 是符号链接，首版不会修改它。";
  EXPECT_EQ(
      backup_and_commit(fs, clock, locations, Client::Codex, plan).error(),
      link + " 未能恢复导入前的文件，恢复配置暂不可用；导入前的配置保存在 " + path_text(pending()) + "。");
  EXPECT_TRUE(std::filesystem::exists(pending()));
  // The restore meets the same link and reports the same reason, which is why the answer above
  // gives the path of the pending marker instead of sending the user to the restore.
  const RestorePoint point = collect_restore_point(files, locations, Client::Codex);
  EXPECT_FALSE(point.available);
  EXPECT_EQ(point.error, link);
}

// The backup marker is put back before the files; whatever became of it, the files are put back too, and
// the answer names what stood in the way of each. A marker that could not be put back keeps the pending
// marker, which records what the restore is to put back.
TEST_F(CommitTest, TheFilesAreRolledBackWhateverBecameOfTheBackupMarker) {
  const std::string finish = "配置已写入，但完成标记失败；请使用恢复配置检查。";
  const std::string marker_kept = "无法恢复 " + path_text(backup()) + "。";
  const std::string link = path_text(backup()) + " 是符号链接，首版不会修改它。";
  const auto elsewhere = home.path() / "elsewhere.json";
  struct Case {
    std::string name;
    const char* faults;
    std::string changed_after_backup;  // a client file another program rewrites once the marker is written
    bool link_at_marker;
    std::string answer;
    bool rolled_back;
  };
  // In "remove=1/2" both removes fail: 1 is the pending marker at the end of the import, 2 the new
  // backup marker that the rollback tries to take away. In the last case the catalogue also holds
  // foreign text, so the files cannot go back either.
  const Case cases[] = {
      {"a link where the marker is", "", "", true, link + " 备份已保留，请先点击恢复配置。", true},
      {"the new marker cannot be removed", "remove=1/2", "", false,
       finish + " " + marker_kept + " 备份已保留，请先点击恢复配置。", true},
      {"both fail", "remove=1/2", "foreign", false,
       finish + " " + marker_kept + " 备份已保留，请先点击恢复配置。", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole home folder is cleared, not just the data folder, so that files and links of the
    // previous case cannot affect this one.
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    const auto plan = codex_plan();
    put(elsewhere, "mine");
    FaultFileSystem fs;
    ASSERT_TRUE(fs.configure(c.faults));
    fs.on_point = [&](std::string_view point) {
      // The point "verified" lies after the read-back and before the backup marker is written, so
      // the link is in the way exactly when the marker is due. The text "mine" behind it must
      // survive.
      if (point == "verified" && c.link_at_marker) std::filesystem::create_symlink(elsewhere, backup());
      if (point == "backup-written" && !c.changed_after_backup.empty())
        put(path_of(EntryKind::CodexCatalog), c.changed_after_backup);
    };
    auto changed = backup_and_commit(fs, clock, locations, Client::Codex, plan);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error(), c.answer);
    EXPECT_EQ(text_of(elsewhere), "mine");
    if (c.rolled_back) {
      expect_old_files();
    } else {
      EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"new\"\n");
    }
    EXPECT_TRUE(std::filesystem::exists(pending()));
  }
}

TEST_F(CommitTest, AnEarlierMarkerThatCannotBeWrittenBackStillLetsTheFilesBeRolledBack) {
  const WritePlan first = codex_plan();
  ASSERT_TRUE(backup_and_commit(files, clock, locations, Client::Codex, first).has_value());
  const std::string earlier_marker = text_of(backup()).value();
  // This plan starts from the texts the first import wrote, so its rollback must lead to "new" and
  // not to "old". Only the backup marker still knows "old".
  const WritePlan second = {
      PlannedWrite{"model = \"newer\"\n", "model = \"new\"\n", EntryKind::CodexConfig},
  };
  FaultFileSystem fs;
  // Replaces: 1 the pending marker, 2 the file, 3 the merged marker, 4 the earlier marker put back.
  ASSERT_TRUE(fs.configure("remove=1,replace=4"));
  EXPECT_EQ(backup_and_commit(fs, clock, locations, Client::Codex, second).error(),
            "配置已写入，但完成标记失败；请使用恢复配置检查。 无法替换 " + path_text(backup()) +
                "，请关闭占用文件的程序后重试。 备份已保留，请先点击恢复配置。");
  EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"new\"\n");
  // The marker left is this import's, which would call the file changed since the import: the pending
  // marker stays, and the restore puts the earlier marker back from it.
  ASSERT_TRUE(std::filesystem::exists(pending()));
  const RestorePoint point = collect_restore_point(files, locations, Client::Codex);
  ASSERT_TRUE(point.pending) << point.error.value_or("");
  ASSERT_TRUE(
      restore_client_config(files, clock, locations, Client::Codex, *point.review_id, false).has_value());
  EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"new\"\n");
  EXPECT_FALSE(std::filesystem::exists(pending()));
  EXPECT_EQ(text_of(backup()), earlier_marker);
  // After the second import is undone, the marker of the first one must still lead back to the
  // text before any import.
  EXPECT_EQ(read_manifest(Client::Codex).entries[0].before, "model = \"old\"\n");
}

// Three starting modes show that a file with the key is narrowed to 0600 whatever it had, while a
// file without it keeps its mode. The auth file is created by the import and has no earlier mode
// to keep.
TEST_F(CommitTest, FilesThatHoldTheKeyEndOwnerOnlyAndARollbackGivesBackTheirModes) {
  for (const mode_t mode : {0644, 0664, 0666}) {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    WritePlan plan = codex_plan();
    plan[0].holds_key = true;
    // The modes are set with chmod after the files exist, because a mode given at creation would
    // be reduced by the process umask, and 0666 could become 0644.
    for (EntryKind kind : {EntryKind::CodexConfig, EntryKind::CodexCatalog})
      ::chmod(path_of(kind).c_str(), mode);
    ASSERT_TRUE(backup_and_commit(files, clock, locations, Client::Codex, plan).has_value());
    EXPECT_EQ(mode_of(path_of(EntryKind::CodexConfig)), 0600u) << std::oct << mode;
    EXPECT_EQ(mode_of(path_of(EntryKind::CodexCatalog)), mode);
    EXPECT_EQ(mode_of(path_of(EntryKind::CodexAuth)), 0600u);

    // The same import failing at its last file: the old texts come back with the modes they had.
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    plan = codex_plan();
    plan[0].holds_key = true;
    for (EntryKind kind : {EntryKind::CodexConfig, EntryKind::CodexCatalog})
      ::chmod(path_of(kind).c_str(), mode);
    FaultFileSystem fs;
    // Replace 4 is the auth file, so the config has already been narrowed to 0600 when the import
    // fails. Putting back the text alone would leave it at 0600; the mode has to come back too.
    ASSERT_TRUE(fs.configure("replace=4"));
    ASSERT_FALSE(backup_and_commit(fs, clock, locations, Client::Codex, plan).has_value());
    expect_old_files();
    EXPECT_EQ(mode_of(path_of(EntryKind::CodexConfig)), mode) << std::oct << mode;
    EXPECT_EQ(mode_of(path_of(EntryKind::CodexCatalog)), mode);
  }
}

TEST_F(CommitTest, LeftoverTemporariesGoFromTheFoldersOfThePlanAndTheDataFolder) {
  const auto plan = codex_plan();
  const std::vector<std::filesystem::path> leftovers = {locations.codex_dir / ".quillmark-Aa1aa1.tmp",
                                                        locations.data_dir / ".quillmark-Bb2bb2.tmp"};
  // The name follows the same pattern as the leftovers, so only its folder, which this plan does
  // not touch, keeps it from being removed.
  const auto unrelated = locations.claude_dir / ".quillmark-Cc3cc3.tmp";
  for (const auto& path : leftovers) put(path, "sk-left-behind");
  put(unrelated, "sk-left-behind");
  // Also an import that is refused cleans up: it holds the lock, so nothing of its own is under way.
  put(pending(), "{}");
  EXPECT_EQ(backup_and_commit(files, clock, locations, Client::Codex, plan).error(),
            "上次导入被中断，请先点击恢复配置。");
  for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(unrelated));
}

// Every single fault an import can meet leaves one of two states: the import complete, or every client file,
// the pending marker and the backup marker exactly as they were before it started.
TEST_F(CommitTest, EverySingleFaultLeavesTheImportCompleteOrNothingChanged) {
  // The snapshots compare the text of the backup marker, which records a time, so all runs have to
  // see the same time to match byte for byte.
  testing::FakeClock fixed;
  const WritePlan second_plan = {
      PlannedWrite{"model = \"newer\"\n", "model = \"new\"\n", EntryKind::CodexConfig},
      PlannedWrite{"{\"models\":[2]}", "{\"models\":[1]}", EntryKind::CodexCatalog},
      PlannedWrite{"{\"key\":2}", "{\"key\":1}", EntryKind::CodexAuth},
  };
  struct Scenario {
    const char* name;
    bool over_an_earlier_import;
  };
  for (const Scenario scenario : {Scenario{"first import", false}, Scenario{"second import", true}}) {
    // Lays out the state before the import under test and answers its plan.
    auto arrange = [&]() -> WritePlan {
      std::filesystem::remove_all(home.path());
      std::filesystem::create_directories(home.path());
      WritePlan plan = codex_plan();
      if (!scenario.over_an_earlier_import) return plan;
      // The earlier import runs without faults and leaves its backup marker. A failed second
      // import must then bring back that marker as well, not just remove its own.
      EXPECT_TRUE(backup_and_commit(files, fixed, locations, Client::Codex, plan).has_value());
      return second_plan;
    };
    const std::vector<EntryKind> kinds = {EntryKind::CodexConfig, EntryKind::CodexCatalog,
                                          EntryKind::CodexAuth};
    // For a first import the state before is the old config, the old catalogue and three absent
    // files; when complete, the three new texts, no pending marker and a backup marker.
    auto snapshot = [&] {
      std::vector<std::optional<std::string>> out;
      for (EntryKind kind : kinds) out.push_back(text_of(path_of(kind)));
      out.push_back(text_of(pending()));
      out.push_back(text_of(backup()));
      return out;
    };

    WritePlan plan = arrange();
    // Both reference states come from a run without faults, so the loop below needs no
    // hand-written expectations and follows changes to the marker format.
    const auto before = snapshot();
    ASSERT_TRUE(backup_and_commit(files, fixed, locations, Client::Codex, plan).has_value()) << scenario.name;
    const auto complete = snapshot();

    for (const char* kind : {"write", "replace", "flush", "remove"}) {
      // There is no upper bound: the loop ends when an import makes fewer calls of this kind than
      // n. A clean first import makes 5 replaces, so n = 1 to 5 each hit one, and at n = 6 the
      // count stays at 5, the import must succeed, and the loop breaks.
      for (int n = 1;; ++n) {
        const std::string faults = std::string(kind) + "=" + std::to_string(n);
        SCOPED_TRACE(std::string(scenario.name) + ", " + faults);
        plan = arrange();
        // Each round must start from the same bytes, or comparing with the earlier snapshots would
        // mean nothing.
        ASSERT_EQ(snapshot(), before);
        FaultFileSystem fs;
        ASSERT_TRUE(fs.configure(faults));
        auto changed = backup_and_commit(fs, fixed, locations, Client::Codex, plan);
        const auto after = snapshot();
        // Success is accepted even when the fault was hit, provided the result is complete; what
        // is ruled out is any state in between.
        if (changed.has_value()) {
          EXPECT_EQ(after, complete);
        } else {
          EXPECT_EQ(after, before) << changed.error();
        }
        for (const auto& name : all_files()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        const int reached = std::string(kind) == "write"     ? fs.writes
                            : std::string(kind) == "replace" ? fs.replaces
                            : std::string(kind) == "flush"   ? fs.flushes
                                                             : fs.removes;
        if (reached < n) {
          EXPECT_TRUE(changed.has_value()) << "a fault that was never met failed the import";
          break;
        }
      }
    }
  }
}

class RollbackTest : public CommitTest {
 protected:
  // A commit stopped after writing everything, leaving the pending marker as a crash would.
  void commit_and_stop() {
    // Replace 5 is the backup marker, so the import fails with all three client files new. The
    // failing replaces and removes after it keep the automatic rollback from undoing them or
    // clearing the pending marker. An ASSERT in a helper ends only the helper, not the test that
    // called it.
    const auto plan = codex_plan();
    FaultFileSystem fs;
    fs.fail_replace_at = {5, 6, 7, 8};  // the backup marker, then every rollback write
    fs.fail_remove_at = {1, 2, 3, 4, 5};
    ASSERT_FALSE(backup_and_commit(fs, clock, locations, Client::Codex, plan).has_value());
    ASSERT_TRUE(std::filesystem::exists(pending()));
  }
};

TEST_F(RollbackTest, ChecksEveryFileFirstThenRestoresLastEntryFirst) {
  commit_and_stop();
  std::vector<std::string> order;
  FaultFileSystem fs;
  // Deleting the created auth file involves no replace, so this hook cannot see it. The point
  // "rollback-file-1", reached after the first file is handled, records it in the same list and
  // makes the full order visible.
  fs.before_replace = [&](const std::filesystem::path& target) {
    order.push_back(target.filename().string());
  };
  fs.on_point = [&](std::string_view point) {
    if (point == "rollback-file-1") order.push_back("deleted");
  };
  ASSERT_TRUE(rollback_from_manifest(fs, locations, Client::Codex, pending()).has_value());
  EXPECT_EQ(order, (std::vector<std::string>{"deleted", "quillmark-models.json", "config.toml"}));
  expect_old_files();
  EXPECT_FALSE(std::filesystem::exists(pending()));
}

TEST_F(RollbackTest, AForeignFileStopsEverythingBeforeAnyWrite) {
  commit_and_stop();
  // The import created this file, so a rollback would normally delete it. Its text no longer
  // matches the recorded hash, so it is treated as the user's and nothing is undone.
  put(path_of(EntryKind::CodexAuth), "the user's own");
  const auto before = all_files();
  EXPECT_EQ(rollback_from_manifest(files, locations, Client::Codex, pending()).error(),
            "导入后配置又被修改过，自动恢复已停止，以保留你的新改动。备份仍在 .quillmark 目录。");
  EXPECT_EQ(all_files(), before);
  EXPECT_EQ(text_of(path_of(EntryKind::CodexConfig)), "model = \"new\"\n");
}

TEST_F(RollbackTest, WritePassFailures) {
  struct Case {
    std::string name;
    std::function<void(FaultFileSystem&)> arrange;
    std::function<std::string()> sentence;
  };
  const Case cases[] = {
      {"a file changes during the write pass",
       [&](FaultFileSystem& fs) {
         fs.on_point = [&](std::string_view point) {
           // The config passed the check made at the start and changes while the auth file is
           // undone. It is caught because each file is checked again right before its own write.
           if (point == "rollback-file-1") put(path_of(EntryKind::CodexConfig), "meanwhile");
         };
       },
       [] { return std::string("恢复时检测到其他程序修改了配置，操作已停止。"); }},
      {"a created file cannot be deleted", [](FaultFileSystem& fs) { fs.fail_remove_at = {1}; },
       [&] { return "无法恢复 " + path_text(path_of(EntryKind::CodexAuth)) + "。"; }},
      {"the marker cannot be deleted", [](FaultFileSystem& fs) { fs.fail_remove_at = {2}; },
       [] { return std::string("原配置已恢复，但备份标记未清理。"); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(locations.data_dir);
    // A case may leave the auth file behind, for instance when its deletion fails, and the plan
    // used by commit_and_stop requires that it does not exist.
    std::filesystem::remove(path_of(EntryKind::CodexAuth));
    commit_and_stop();
    FaultFileSystem fs;
    c.arrange(fs);
    EXPECT_EQ(rollback_from_manifest(fs, locations, Client::Codex, pending()).error(), c.sentence())
        << c.name;
    EXPECT_TRUE(std::filesystem::exists(pending())) << c.name;
  }
}

// A write that answered success has not yet put the old text back: the marker, the only way back to the old
// texts, stays until every file has been read back and holds its own.
TEST_F(RollbackTest, TheMarkerStaysUntilEveryFileReadsBackAsItsOldText) {
  struct Case {
    std::string name;
    std::function<void(FaultFileSystem&)> arrange;
  };
  const Case cases[] = {
      {"a write loses half its bytes", [](FaultFileSystem& fs) { fs.tear_write_at = {1}; }},
      {"another program writes once the last file is back",
       [&](FaultFileSystem& fs) {
         fs.on_point = [&](std::string_view point) {
           // The catalogue is restored second and the config third, so this change hits a file
           // that was already put back. Checking each file right after its own write would miss
           // it; the check has to follow the last one.
           if (point == "rollback-file-3") put(path_of(EntryKind::CodexCatalog), "meanwhile");
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(locations.data_dir);
    std::filesystem::remove(path_of(EntryKind::CodexAuth));
    commit_and_stop();
    FaultFileSystem fs;
    c.arrange(fs);
    auto rolled_back = rollback_from_manifest(fs, locations, Client::Codex, pending());
    ASSERT_FALSE(rolled_back.has_value());
    EXPECT_EQ(rolled_back.error(), "恢复后的配置核对失败，备份标记已保留。");
    EXPECT_TRUE(std::filesystem::exists(pending()));
  }

  // The same in a whole import: its last file cannot be written, and the rollback's first write is torn.
  // The answer sends the user to the restore, and the restore brings every old text back.
  std::filesystem::remove_all(locations.data_dir);
  std::filesystem::remove(path_of(EntryKind::CodexAuth));
  const auto plan = codex_plan();
  FaultFileSystem fs;
  // Writes 1 to 4 are the pending marker, config, catalogue and auth file, whose temporary is
  // written before its replace fails. Write 5 is therefore the catalogue in the rollback, left
  // with half of its old text.
  ASSERT_TRUE(fs.configure("replace=4,tear=5"));
  EXPECT_EQ(backup_and_commit(fs, clock, locations, Client::Codex, plan).error(),
            "无法替换 " + path_text(path_of(EntryKind::CodexAuth)) +
                "，请关闭占用文件的程序后重试。 备份已保留，请先点击恢复配置。");
  const RestorePoint point = collect_restore_point(files, locations, Client::Codex);
  // The torn catalogue matches neither its old nor its new text, yet a restore must still be on
  // offer, since the pending marker holds the full old text.
  ASSERT_TRUE(point.available) << point.error.value_or("");
  EXPECT_TRUE(point.pending);
  ASSERT_TRUE(
      restore_client_config(files, clock, locations, Client::Codex, *point.review_id, true).has_value());
  expect_old_files();
}

}  // namespace
}  // namespace quillmark::store
