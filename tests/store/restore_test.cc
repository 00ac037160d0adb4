/*
 * Exercises the way back from an import: a marker file left by backup_and_commit is read into a
 * restore point, whose review token must then be handed to restore_client_config. Tests build a
 * real import in the fixture's folders, collect the point, often disturb a file or inject a fault,
 * and compare the files, the error sentence and the safety copy afterwards. The order matters,
 * because the token covers the bytes of the marker and of the client files: a point collected
 * before a change no longer permits a restore.
 */
#include "store/restore.h"

#include "common/json.h"
#include "formats/json/json_reader.h"
#include "store/commit.h"
#include "store/file_primitives.h"
#include "store/write_lock.h"
#include "store_fixture.h"
#include "support/fault_file_system.h"

namespace quillmark::store {
namespace {

using testing::FaultFileSystem;

// The import helpers work on the locations, files and clock inherited from the base fixture. Paths
// are computed on each call, so a test may change locations first and still get matching paths.
class RestoreTest : public testing::StoreTest {
 protected:
  std::filesystem::path settings() const { return entry_file_path(locations, EntryKind::ClaudeSettings); }
  std::filesystem::path vscode() const { return locations.vscode_settings; }
  // The last argument of marker_path picks between two markers of one client: false for the backup
  // of a finished import, true for the one of an import that did not finish.
  std::filesystem::path backup_marker() const { return marker_path(locations, Client::ClaudeVscode, false); }
  std::filesystem::path pending_marker() const { return marker_path(locations, Client::ClaudeVscode, true); }

  // claude-vscode import: settings.json changed, the VS Code settings created.
  void import_vscode() {
    // The text on disk must equal the old text given in the plan below. Its CRLF ending lets later
    // tests see that a restore returns the exact bytes.
    put(settings(), "{\"env\":{}}\r\n");
    // A planned write holds the new text, then the old one; nullopt as the old text means that the
    // file did not exist, so restoring it means deleting it.
    WritePlan plan = {
        PlannedWrite{"{\"env\":{\"A\":\"1\"}}\r\n", "{\"env\":{}}\r\n", EntryKind::ClaudeSettings},
        PlannedWrite{"{\"claudeCode.disableLoginPrompt\":true}", std::nullopt, EntryKind::ClaudeVscode}};
    auto changed = backup_and_commit(files, clock, locations, Client::ClaudeVscode, plan);
    ASSERT_TRUE(changed.has_value()) << changed.error();
    // The lock file that every restore leaves, so that listings compare only what a restore wrote.
    ASSERT_TRUE(acquire_write_lock(files, locations).has_value());
  }

  RestorePoint point() { return collect_restore_point(files, locations, Client::ClaudeVscode); }

  // Forgets every earlier import and restore, imports again and answers the new review token.
  std::string fresh_import() {
    // Dropping the data folder removes markers, safety copies and the lock file together. The VS
    // Code file must go as well, since the plan in import_vscode expects it to be absent; the
    // settings are simply overwritten there.
    std::filesystem::remove_all(locations.data_dir);
    std::filesystem::remove(vscode());
    import_vscode();
    // A failed ASSERT in import_vscode only leaves that helper, so this line can run without a
    // usable point. The fallback avoids reading an empty optional.
    return point().review_id.value_or("");
  }

  // Expects exactly one copy, but still returns an empty string when there is none, so that a
  // failed expectation does not go on to dereference the end of the set.
  std::string only_safety_copy() const {
    const auto names = recovery_files();
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? "" : path_text(locations.data_dir / "recovery" / *names.begin());
  }

  std::set<std::string> recovery_files() const {
    std::set<std::string> out;
    const auto dir = locations.data_dir / "recovery";
    // The recovery folder may not exist before the first restore, and directory_iterator would
    // throw on a missing folder; no folder counts as no copies.
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& item : std::filesystem::directory_iterator(dir))
      out.insert(item.path().filename().string());
    return out;
  }
};

TEST_F(RestoreTest, NoMarkerGivesAnUnavailablePoint) {
  const RestorePoint p = collect_restore_point(files, locations, Client::Claude);
  EXPECT_EQ(p.client, Client::Claude);
  EXPECT_FALSE(p.available);
  EXPECT_FALSE(p.pending);
  EXPECT_EQ(p.created_at, std::nullopt);
  EXPECT_TRUE(p.files.empty());
  EXPECT_EQ(p.review_id, std::nullopt);
  EXPECT_EQ(p.error, std::nullopt);
}

TEST_F(RestoreTest, AManifestThatFailsToLoadBecomesThePointsError) {
  // The broken text goes into the pending marker, so the point must still report pending although
  // it cannot load the manifest. With no review token given out, there is nothing to confirm a
  // restore with.
  put(marker_path(locations, Client::Claude, true), "{broken");
  const RestorePoint p = collect_restore_point(files, locations, Client::Claude);
  EXPECT_FALSE(p.available);
  EXPECT_TRUE(p.pending);
  EXPECT_EQ(p.error, "备份文件损坏，未修改任何配置。");
  EXPECT_EQ(p.review_id, std::nullopt);
  EXPECT_TRUE(p.files.empty());
}

TEST_F(RestoreTest, ThePointListsTheFilesAndTheTokenFollowsTheFormula) {
  import_vscode();
  const RestorePoint p = point();
  ASSERT_TRUE(p.available) << p.error.value_or("");
  EXPECT_FALSE(p.pending);
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.files[0].label, "Claude Code 的 API、模型及原有设置");
  EXPECT_EQ(p.files[0].path, path_text(settings()));
  EXPECT_TRUE(p.files[0].existed_before);
  EXPECT_EQ(p.files[1].label, "VS Code 原有用户设置");
  EXPECT_FALSE(p.files[1].existed_before);
  for (const auto& f : p.files) EXPECT_FALSE(f.modified_since_import);

  // The token is the SHA-256 of a compact JSON array: the hash of the marker, then an array with
  // one hash per client file in manifest order. Spelling the string out by hand pins its exact
  // bytes, spaces and quotes included.
  const std::string marker_text = text_of(backup_marker()).value();
  const std::string formula = "[\"" + sha256_hex(marker_text) + "\",[\"" +
                              sha256_hex(text_of(settings()).value()) + "\",\"" +
                              sha256_hex(text_of(vscode()).value()) + "\"]]";
  EXPECT_EQ(p.review_id, sha256_hex(formula));
  // A missing file enters the formula as a bare null instead of a quoted hash, which keeps absence
  // distinct from an empty file.
  std::filesystem::remove(vscode());
  EXPECT_EQ(point().review_id, sha256_hex("[\"" + sha256_hex(marker_text) + "\",[\"" +
                                          sha256_hex(text_of(settings()).value()) + "\",null]]"));
  // A created file that is gone again is not a change since the import.
  EXPECT_FALSE(point().files[1].modified_since_import);
}

TEST_F(RestoreTest, RestoresEveryFileWithASafetyCopyFirst) {
  import_vscode();
  const RestorePoint p = point();
  const std::string settings_now = text_of(settings()).value();
  const std::string vscode_now = text_of(vscode()).value();
  auto result = restore_client_config(files, clock, locations, Client::ClaudeVscode, *p.review_id, false);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The two ways back show here: settings.json existed, so its old text returns, while the VS Code
  // file was created by the import and is deleted. The count of 2 below includes that deletion.
  EXPECT_EQ(text_of(settings()), "{\"env\":{}}\r\n");
  EXPECT_FALSE(std::filesystem::exists(vscode()));
  EXPECT_FALSE(std::filesystem::exists(backup_marker()));
  EXPECT_EQ(result->restored_files, 2u);
  EXPECT_FALSE(result->was_pending);

  const auto copies = recovery_files();
  ASSERT_EQ(copies.size(), 1u);
  const std::string name = *copies.begin();
  EXPECT_TRUE(name.starts_with("claude-vscode-") && name.ends_with(".json")) << name;
  EXPECT_EQ(result->safety_backup_path, path_text(join_path(locations.data_dir / "recovery", name)));
  const std::string copy = text_of(result->safety_backup_path).value();
  // The safety copy must hold the texts as they were just before the restore, meaning the imported
  // ones, not the old texts that were put back.
  const Json expected_files = Json::array(
      {Json{{"kind", "ClaudeSettings"}, {"path", path_text(settings())}, {"contents", settings_now}},
       Json{{"kind", "ClaudeVscode"}, {"path", path_text(vscode())}, {"contents", vscode_now}}});
  // Only the start and the end are compared, which leaves the value of createdAt open.
  EXPECT_TRUE(copy.starts_with(R"({"version":1,"client":"claude-vscode","createdAt":)")) << copy;
  EXPECT_TRUE(copy.ends_with(",\"files\":" + expected_files.dump() + "}")) << copy;
  EXPECT_EQ(mode_of(result->safety_backup_path), 0600u);
  EXPECT_EQ(result->client, Client::ClaudeVscode);
  EXPECT_FALSE(point().available);
}

// Overwrite is passed as true in each case, which shows that consent to overwrite does not replace
// a token that matches the present files.
TEST_F(RestoreTest, AnyChangeAfterTheReviewChangesTheToken) {
  import_vscode();
  const std::string token = *point().review_id;
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  const std::string marker_text = text_of(backup_marker()).value();
  // The marker case adds one trailing space. The JSON means the same, but the token hashes bytes,
  // so it must still be refused.
  const Case cases[] = {
      {"client file", [&] { put(vscode(), "{ }"); }},
      {"file removed", [&] { std::filesystem::remove(vscode()); }},
      {"marker", [&] { put(backup_marker(), marker_text + " "); }},
  };
  const std::string vscode_text = text_of(vscode()).value();
  for (const Case& c : cases) {
    c.change();
    // Taken after the change, so the comparison shows what the refused restore wrote: nothing, not
    // even a safety copy.
    const auto before = all_files();
    EXPECT_EQ(restore_client_config(files, clock, locations, Client::ClaudeVscode, token, true).error(),
              "备份或当前配置已经变化，请刷新预览后再恢复。")
        << c.name;
    EXPECT_EQ(all_files(), before) << c.name;
    // Both files go back after every case because the single token from the start is reused.
    // Otherwise a later case could be refused because of an earlier change.
    put(vscode(), vscode_text);
    put(backup_marker(), marker_text);
  }
}

TEST_F(RestoreTest, AModifiedFileNeedsOverwriteAndIsKeptInTheSafetyCopy) {
  import_vscode();
  put(vscode(), "{\"mine\":true}");
  // Collected after the edit, so the token matches and the refusal below can come only from the
  // missing consent to overwrite. As that refusal writes nothing, the same token still works for
  // the second call.
  const RestorePoint p = point();
  EXPECT_TRUE(p.files[1].modified_since_import);
  EXPECT_FALSE(p.files[0].modified_since_import);
  const auto before = all_files();
  EXPECT_EQ(restore_client_config(files, clock, locations, Client::ClaudeVscode, *p.review_id, false).error(),
            "导入后的配置有新改动。请确认备份当前配置后再恢复。");
  EXPECT_EQ(all_files(), before);

  auto result = restore_client_config(files, clock, locations, Client::ClaudeVscode, *p.review_id, true);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(std::filesystem::exists(vscode()));
  // The user's text sits inside a JSON string in the copy, so the search needs its quotes in
  // escaped form.
  EXPECT_NE(text_of(result->safety_backup_path).value().find(R"("contents":"{\"mine\":true}")"),
            std::string::npos);
}

TEST_F(RestoreTest, FilesTheImportCreatedOrThatHoldTheirOldText) {
  import_vscode();
  // The user removed the created file and put the old settings back by hand.
  std::filesystem::remove(vscode());
  put(settings(), "{\"env\":{}}\r\n");
  const RestorePoint p = point();
  EXPECT_FALSE(p.files[0].modified_since_import);
  EXPECT_FALSE(p.files[1].modified_since_import);
  // This file system counts only the restore's own calls, as the import went through the fixture's
  // files. Both client files are already in their old state, yet they still count as restored.
  FaultFileSystem fs;
  auto result = restore_client_config(fs, clock, locations, Client::ClaudeVscode, *p.review_id, false);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->restored_files, 2u);
  EXPECT_EQ(fs.replaces, 1);  // only the safety copy was written
  EXPECT_FALSE(std::filesystem::exists(vscode()));
}

// Both clients share one marker: an import made as CodexDesktop is recorded under Codex, and the
// point, the result and the safety copy's name and content all carry Codex.
TEST_F(RestoreTest, CodexDesktopRestoresCodexsManifest) {
  put(entry_file_path(locations, EntryKind::CodexConfig), "a = 1\n");
  ASSERT_TRUE(backup_and_commit(files, clock, locations, Client::CodexDesktop,
                                {PlannedWrite{"a = 2\n", "a = 1\n", EntryKind::CodexConfig}})
                  .has_value());
  ASSERT_TRUE(std::filesystem::exists(marker_path(locations, Client::Codex, false)));
  const RestorePoint p = collect_restore_point(files, locations, Client::CodexDesktop);
  EXPECT_EQ(p.client, Client::Codex);
  auto result = restore_client_config(files, clock, locations, Client::CodexDesktop, *p.review_id, false);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->client, Client::Codex);
  EXPECT_TRUE(recovery_files().begin()->starts_with("codex-"));
  EXPECT_NE(text_of(result->safety_backup_path)->find(R"("client":"codex")"), std::string::npos);
  EXPECT_EQ(text_of(entry_file_path(locations, EntryKind::CodexConfig)), "a = 1\n");
}

TEST_F(RestoreTest, ThePendingMarkerComesFirstAndTheBackupStaysForLater) {
  // Leaves settings.json with A set to 1, the text that the pending restore must bring back; the
  // text from before this import has to wait for the second restore.
  import_vscode();
  // A second import that stopped after its first file, as an interrupted one would.
  const std::string first_after = text_of(settings()).value();
  {
    FaultFileSystem fs;
    fs.fail_replace_at = {3, 4};  // the second file, then the rollback's write of the first
    WritePlan plan = {PlannedWrite{"{\"second\":1}", first_after, EntryKind::ClaudeSettings},
                      PlannedWrite{"{\"v\":2}", text_of(vscode()), EntryKind::ClaudeVscode}};
    // With replace 3 hitting the second file, the first one is already written, and since replace
    // 4 fails too, the rollback cannot undo it. The settings therefore keep the second text and
    // the pending marker stays behind.
    ASSERT_FALSE(backup_and_commit(fs, clock, locations, Client::ClaudeVscode, plan).has_value());
  }
  ASSERT_TRUE(std::filesystem::exists(pending_marker()));
  RestorePoint p = point();
  EXPECT_TRUE(p.pending);
  // Works without overwrite: the settings hold what the stopped import wrote and the VS Code file
  // still holds its old text, so neither counts as a user's change.
  auto result = restore_client_config(files, clock, locations, Client::ClaudeVscode, *p.review_id, false);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->was_pending);
  EXPECT_EQ(text_of(settings()), first_after);
  EXPECT_FALSE(std::filesystem::exists(pending_marker()));
  ASSERT_TRUE(std::filesystem::exists(backup_marker()));

  // The point must be collected again, since the marker is now a different one and the first token
  // covered the pending marker and the settings before they were restored.
  p = point();
  ASSERT_TRUE(p.available);
  EXPECT_FALSE(p.pending);
  ASSERT_TRUE(
      restore_client_config(files, clock, locations, Client::ClaudeVscode, *p.review_id, false).has_value());
  EXPECT_EQ(text_of(settings()), "{\"env\":{}}\r\n");
}

// Each case hooks a named point inside the restore and changes a file there, after the token was
// accepted. Checks made once at the start would miss such a write.
TEST_F(RestoreTest, ChangesDuringTheRestoreStopItAndKeepTheSafetyCopy) {
  struct Case {
    std::string name;
    std::string point;
    std::function<void()> change;
    std::string sentence;  // without the safety copy's ending
    // True when the error also names the safety copy. The first case expects the bare sentence,
    // although only_safety_copy finds a copy there too.
    bool wrapped;
  };
  const Case cases[] = {
      {"after the safety copy", "safety-written", [&] { put(settings(), "other"); },
       "当前配置又发生变化，请关闭对应客户端并刷新预览。", false},
      {"between two files", "restore-file-1", [&] { put(settings(), "other"); },
       "恢复过程中检测到其他程序写入，操作已停止。", true},
      {"the marker", "restore-file-2", [&] { put(backup_marker(), "{}"); }, "恢复记录发生变化，请刷新状态。",
       true},
  };
  for (const Case& c : cases) {
    // Every case needs its own import, because a stopped restore leaves a safety copy and changed
    // files that would upset the next token and the count of copies.
    const std::string token = fresh_import();
    FaultFileSystem fs;
    fs.on_point = [&](std::string_view name) {
      if (name == c.point) c.change();
    };
    auto result = restore_client_config(fs, clock, locations, Client::ClaudeVscode, token, false);
    ASSERT_FALSE(result.has_value()) << c.name;
    const std::string copy = only_safety_copy();
    EXPECT_EQ(result.error(), c.wrapped ? c.sentence + " 恢复前的配置已保留在 " + copy + "。" : c.sentence)
        << c.name;
    EXPECT_TRUE(std::filesystem::exists(backup_marker())) << c.name;
  }
}

TEST_F(RestoreTest, WriteAndDeleteFailuresNameTheSafetyCopy) {
  struct Case {
    const char* faults;
    std::function<std::string()> sentence;
  };
  // The numbers count calls within one restore. Replace 1 writes the safety copy and replace 2 the
  // settings; remove 1 deletes the created VS Code file and remove 2 the marker.
  const Case cases[] = {
      {"remove=1", [] { return std::string("无法撤回新建的配置文件。"); }},
      {"replace=2", [&] { return "无法替换 " + path_text(settings()) + "，请关闭占用文件的程序后重试。"; }},
      {"remove=2", [] { return std::string("原配置已写回，但恢复记录未清理，请刷新后重试。"); }},
  };
  for (const Case& c : cases) {
    const std::string token = fresh_import();
    FaultFileSystem fs;
    ASSERT_TRUE(fs.configure(c.faults));
    auto result = restore_client_config(fs, clock, locations, Client::ClaudeVscode, token, false);
    ASSERT_FALSE(result.has_value()) << c.faults;
    const std::string copy = only_safety_copy();
    EXPECT_EQ(result.error(), c.sentence() + " 恢复前的配置已保留在 " + copy + "。") << c.faults;
    // The marker outlives each failure, so a new point can be collected and the restore tried
    // again, even in the last case, where the client files are already back.
    EXPECT_TRUE(point().available) << c.faults;
  }
}

// The manifest holds a path's display text; a folder name that is not UTF-8 has a different display text,
// so the restore must work on the real path that the locations give.
TEST_F(RestoreTest, AFolderNameThatIsNotUtf8IsRestoredWhereItReallyIs) {
  // The byte FF never occurs in valid UTF-8. The folder must be set before entry_file_path is
  // called, as the path is built from it.
  locations.claude_dir = home.path() / "cc-\xFF";
  const auto real = entry_file_path(locations, EntryKind::ClaudeSettings);
  struct Case {
    const char* name;
    bool delete_after_import;
    bool overwrite_modified;
  };
  // The first case replaces a file that is still there; the second must create it again after its
  // removal, with overwrite granted.
  for (const Case& c : {Case{"written back", false, false}, Case{"deleted after the import", true, true}}) {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    put(real, "{\"old\":1}");
    WritePlan plan = {PlannedWrite{"{\"new\":1}", "{\"old\":1}", EntryKind::ClaudeSettings}};
    ASSERT_TRUE(backup_and_commit(files, clock, locations, Client::Claude, plan).has_value()) << c.name;
    if (c.delete_after_import) std::filesystem::remove(real);
    const RestorePoint p = collect_restore_point(files, locations, Client::Claude);
    ASSERT_TRUE(p.available) << c.name << ": " << p.error.value_or("");
    auto result =
        restore_client_config(files, clock, locations, Client::Claude, *p.review_id, c.overwrite_modified);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
    EXPECT_EQ(text_of(real), "{\"old\":1}") << c.name;
    // Listing the home folder catches a restore that wrote to the display text's path: it would
    // leave a third folder beside the data folder and the real one.
    std::set<std::string> folders;
    for (const auto& item : std::filesystem::directory_iterator(home.path()))
      folders.insert(item.path().filename().string());
    EXPECT_EQ(folders, (std::set<std::string>{".quillmark", "cc-\xFF"})) << c.name;
  }
}

// While the VS Code settings cannot be read, the restore puts the Claude Code settings back in the folder the
// manifest recorded. One recorded with a NUL in it is no folder: the system would cut it there and write a
// file of that name, so the settings' sentence stands and nothing is touched.
TEST_F(RestoreTest, ARecordedClaudeFolderHoldingANulIsNeverUsed) {
  import_vscode();
  std::string marker = text_of(backup_marker()).value();
  // The quotes are part of the search, so the whole JSON string is replaced and not a longer path
  // that merely begins the same way.
  const std::string recorded = "\"" + path_text(settings()) + "\"";
  ASSERT_NE(marker.find(recorded), std::string::npos);
  // The JSON escape decodes to a real NUL. A system call would stop at it and take the path as the
  // file cc in the home folder, which the unchanged listing at the end rules out.
  marker.replace(marker.find(recorded), recorded.size(),
                 "\"" + path_text(home.path() / "cc") + "\\u0000junk/settings.json\"");
  put(backup_marker(), marker);
  // An unfinished object makes the VS Code settings unreadable and so brings the recorded Claude
  // folder into play.
  put(vscode(), "{");
  const auto before = all_files();
  const std::string sentence = "VS Code 用户设置不是有效 JSONC，未修改配置。";

  const RestorePoint p = point();
  EXPECT_FALSE(p.available);
  EXPECT_EQ(p.error, sentence);
  // When the point offers no token, a string of the same length as a SHA-256 hex digest is passed.
  // The call must report the settings' sentence, even with overwrite granted.
  auto result = restore_client_config(files, clock, locations, Client::ClaudeVscode,
                                      p.review_id.value_or(std::string(64, '0')), true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), sentence);
  EXPECT_EQ(all_files(), before);
}

// The old texts go back with the modes their files had before the import; a manifest of an earlier build,
// which recorded no modes, leaves the file that held the key owner-only, as such a build did.
TEST_F(RestoreTest, WritesTheOldTextsBackWithTheirModesAndRemovesLeftoverTemporaries) {
  for (const bool earlier_build : {false, true}) {
    // The modes are set with chmod after the files are written, because the umask could otherwise
    // strip the group and other write bits of 0664 and 0666.
    for (const mode_t mode : {0644, 0664, 0666}) {
      SCOPED_TRACE(::testing::Message() << (earlier_build ? "earlier build, 0" : "0") << std::oct << mode);
      std::filesystem::remove_all(home.path());
      std::filesystem::create_directories(home.path());
      put(settings(), "{\"env\":{}}");
      put(vscode(), "{}");
      ::chmod(settings().c_str(), mode);
      ::chmod(vscode().c_str(), mode);
      // The fourth value, true for the settings alone, marks the file that receives the key. The
      // import makes it 0600 whatever its mode was, so its earlier mode survives only in the
      // manifest.
      WritePlan plan = {
          PlannedWrite{"{\"env\":{\"K\":\"sk\"}}", "{\"env\":{}}", EntryKind::ClaudeSettings, true},
          PlannedWrite{"{\"a\":1}", "{}", EntryKind::ClaudeVscode}};
      ASSERT_TRUE(backup_and_commit(files, clock, locations, Client::ClaudeVscode, plan).has_value());
      ASSERT_EQ(mode_of(settings()), 0600u);
      // Removing the mode from each entry imitates the older manifest. This happens before the
      // point is collected, so the token covers the edited marker.
      if (earlier_build) {
        Json marker = formats::json::parse_json_strict(text_of(backup_marker()).value()).value().value;
        for (auto& entry : marker["entries"]) entry.erase("mode");
        put(backup_marker(), marker.dump());
      }
      // One leftover in each folder involved: the data folder, its recovery folder and the folders
      // of both client files. A restore must clear them, as such a temporary may still contain a
      // key.
      const std::vector<std::filesystem::path> leftovers = {
          locations.data_dir / ".quillmark-Aa1aa1.tmp", locations.data_dir / "recovery/.quillmark-Bb2bb2.tmp",
          locations.claude_dir / ".quillmark-Cc3cc3.tmp", vscode().parent_path() / ".quillmark-Dd4dd4.tmp"};
      for (const auto& path : leftovers) put(path, "sk-left-behind");

      auto result =
          restore_client_config(files, clock, locations, Client::ClaudeVscode, *point().review_id, false);
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(text_of(settings()), "{\"env\":{}}");
      EXPECT_EQ(text_of(vscode()), "{}");
      // For a file that was 0664, a manifest with modes gives 0664 again and one without gives
      // 0600. The VS Code file held no key, so it keeps its mode either way.
      EXPECT_EQ(mode_of(settings()), earlier_build ? 0600u : mode);
      EXPECT_EQ(mode_of(vscode()), mode);
      for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
  }
}

TEST_F(RestoreTest, TheLockOfAnotherRestoreIsRespected) {
  import_vscode();
  const std::string token = *point().review_id;
  // The lock stays held until this variable goes out of scope at the end of the test, so the
  // restore below runs into it. The token is collected first and is still valid, which leaves the
  // lock as the reason for the refusal.
  auto held = acquire_write_lock(files, locations);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(restore_client_config(files, clock, locations, Client::ClaudeVscode, token, false).error(),
            "另一个导入操作正在进行，请稍后重试。");
  // The lock is taken before the safety copy is written, so a refused restore leaves no copy
  // behind.
  EXPECT_TRUE(recovery_files().empty());
}

}  // namespace
}  // namespace quillmark::store
