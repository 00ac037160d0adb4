/*
 * Checks how a backup manifest is written, loaded and refused, which marker files count for which
 * client, and how the write lock keeps a second holder out. The manifest tests build JSON by hand
 * or with serialize_backup, put it at the client's backup marker through load_text, and compare
 * the loaded backup or the exact refusal sentence. Different sentences separate damaged text, a
 * manifest that does not fit the client, repeated kinds and changed paths, so an input must fail
 * for its intended reason. Paths come from the fixture's `locations`; changing it alters the paths
 * worked out afterwards.
 */
#include "store/backup_manifest.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/file_primitives.h"
#include "store/write_lock.h"
#include "store_fixture.h"
#include "support/lock_holder.h"

namespace quillmark::store {
namespace {

// Two different values, so that hashes swapped between two entries would show in a comparison.
// Neither is computed from any text used here.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Adds path and manifest builders to the store fixture. The builders join strings without
// escaping, so that a test can also produce text the serializer would not write.
class BackupManifestTest : public testing::StoreTest {
 protected:
  // Worked out from `locations` on each call, so the result follows a later change of claude_dir.
  // A test that needs the old path has to keep a copy.
  std::string settings_path() const {
    return path_text(entry_file_path(locations, EntryKind::ClaudeSettings));
  }
  std::string vscode_path() const { return path_text(entry_file_path(locations, EntryKind::ClaudeVscode)); }

  // Writes `text` as the client's backup marker and loads it.
  Result<LoadedManifest> load_text(Client client, const std::string& text) {
    // The false picks the backup marker, not the pending one. Each call puts its text at the same
    // path for a client, which lets one test run through many texts in a loop. The expected client
    // goes through marker_client, so CodexDesktop loads a manifest that names codex.
    const auto marker = marker_path(locations, client, false);
    put(marker, text);
    return load_backup_manifest(files, locations, marker_client(client), marker);
  }

  // A well-formed claude-vscode manifest with the given entries JSON.
  std::string vscode_manifest(const std::string& entries) const {
    // `entries` must bring its own square brackets; it is pasted in as it is.
    return R"({"version":1,"client":"claude-vscode","createdAt":5,"entries":)" + entries + "}";
  }
  std::string settings_entry(const std::string& path) const {
    // The path is not escaped: one holding a quote or a backslash would break the JSON and turn
    // the expected outcome into the damaged-file refusal.
    return R"({"kind":"ClaudeSettings","path":")" + path + R"(","before":null,"after_hash":")" + kHashA +
           R"("})";
  }
};

// Fixes the output to the byte: key order, no spaces, and null for a missing `before`. Loading the
// same text must then give back an equal Backup, so the writer and the reader are checked against
// each other as well as against the literal.
TEST_F(BackupManifestTest, WritesCompactJsonByteForByteAndReadsItBack) {
  Backup backup;
  backup.client = Client::ClaudeVscode;
  backup.created_at = 1'700'000'000;
  backup.entries = {
      Entry{EntryKind::ClaudeSettings, settings_path(), std::string("{\"a\":\"中\\\n\t\x01\x7f\"}"), kHashA,
            std::nullopt},
      Entry{EntryKind::ClaudeVscode, vscode_path(), std::nullopt, kHashB, std::nullopt},
  };
  const std::string expected = R"({"version":1,"client":"claude-vscode","createdAt":1700000000,"entries":[)"
                               R"({"kind":"ClaudeSettings","path":")" +
                               settings_path() +
                               R"(","before":"{\"a\":\"中\\\n\t\u0001)"
                               "\x7f"
                               R"(\"}","after_hash":")" +
                               kHashA + R"("},{"kind":"ClaudeVscode","path":")" + vscode_path() +
                               R"(","before":null,"after_hash":")" + kHashB + R"("}]})";
  auto text = serialize_backup(backup);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected);
  auto loaded = load_text(Client::ClaudeVscode, *text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->backup, backup);

  // A missing time is still written, as null, unlike a missing mode or backupBefore, whose keys
  // are left out.
  backup.created_at.reset();
  EXPECT_TRUE(
      serialize_backup(backup)->starts_with(R"({"version":1,"client":"claude-vscode","createdAt":null,)"));
}

// The reader takes more forms than the writer makes. In turn: reordered keys with an unknown one
// and no createdAt or before; client and kind as one-key objects holding null; arrays by position
// (version, client, createdAt, entries, and within an entry kind, path, before, after_hash); and a
// path with a trailing slash, followed by white space after the JSON.
TEST_F(BackupManifestTest, AcceptsOtherKeyOrdersUnknownKeysMissingOptionalsAndOtherForms) {
  const std::string p = settings_path();
  const std::string h = kHashA;
  const std::string accepted[] = {
      R"({"entries":[{"after_hash":")" + h + R"(","path":")" + p +
          R"(","kind":"ClaudeSettings"}],"client":"claude","version":1,"extra":{"x":[1]}})",
      R"({"version":1,"client":{"claude":null},"entries":[{"kind":{"ClaudeSettings":null},"path":")" + p +
          R"(","before":"x","after_hash":")" + h + R"("}]})",
      R"([1,"claude",null,[[")"
      R"(ClaudeSettings",")" +
          p + R"(",null,")" + h + R"("]]])",
      R"({"version":1,"client":"claude","createdAt":7,"entries":[{"kind":"ClaudeSettings","path":")" + p +
          R"(/","before":null,"after_hash":")" + h +
          R"("}]} )"
          "\n",
  };
  for (const auto& text : accepted) {
    auto loaded = load_text(Client::Claude, text);
    ASSERT_TRUE(loaded.has_value()) << text << "\n" << loaded.error();
    // The loaded text is the marker's content unchanged, down to the trailing space and newline of
    // the last form, not a fresh serialization.
    EXPECT_EQ(loaded->text, text);
    EXPECT_EQ(loaded->backup.entries.size(), 1u);
  }
  // A missing createdAt loads as no value, not as zero.
  EXPECT_EQ(load_text(Client::Claude, accepted[0])->backup.created_at, std::nullopt);
  EXPECT_EQ(load_text(Client::Claude, accepted[1])->backup.entries[0].before, "x");
  EXPECT_EQ(load_text(Client::Claude, accepted[3])->backup.created_at, 7u);
}

// A pending marker also records what the backup marker held before its import, and an entry the mode its
// file had; a manifest of an earlier build has neither and still loads, in either form.
TEST_F(BackupManifestTest, ModesAndTheEarlierBackupMarkerAreKeptAndMayBeMissing) {
  const std::string p = settings_path();
  Backup backup;
  backup.created_at = 9;
  backup.entries = {Entry{EntryKind::ClaudeSettings, p, std::string("x"), kHashA, 0664}};
  // Two levels of absence: an empty outer optional leaves the key out, while a BackupMarkerBefore
  // without text is written as backupBefore null. Both must survive a round trip as different
  // values. The mode above is written in decimal: octal 0664 is 6*64 + 6*8 + 4 = 436.
  backup.backup_marker_before = BackupMarkerBefore{std::nullopt};
  auto text = serialize_backup(backup);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            R"({"version":1,"client":"claude","createdAt":9,"entries":[{"kind":"ClaudeSettings","path":")" +
                p + R"(","before":"x","after_hash":")" + kHashA + R"(","mode":436}],"backupBefore":null})");
  EXPECT_EQ(load_text(Client::Claude, *text)->backup, backup);
  // The earlier marker is itself JSON, carried as a string, so its quotes and its backslash have
  // to be escaped and restored.
  backup.backup_marker_before->text = R"({"earlier":"中\n"})";
  EXPECT_EQ(load_text(Client::Claude, serialize_backup(backup).value())->backup, backup);

  // A text to load with the mode of its first entry and the earlier marker expected from it;
  // nullopt means the text does not mention them.
  struct Case {
    std::string text;
    std::optional<mode_t> mode;
    std::optional<BackupMarkerBefore> earlier;
  };
  // In array form the mode is an entry's fifth element and the earlier marker the manifest's
  // fifth. 420 is octal 0644, from 6*64 + 4*8 + 4. The shorter arrays of the second case must load
  // too.
  const Case loaded[] = {
      {R"([1,"claude",5,[["ClaudeSettings",")" + p + R"(","x",")" + kHashA + R"(",420]],"prior"])", 0644,
       BackupMarkerBefore{"prior"}},
      {R"([1,"claude",5,[["ClaudeSettings",")" + p + R"(","x",")" + kHashA + R"("]]])", std::nullopt,
       std::nullopt},
      {R"({"version":1,"client":"claude","entries":[{"kind":"ClaudeSettings","path":")" + p +
           R"(","after_hash":")" + kHashA + R"("}]})",
       std::nullopt, std::nullopt},
  };
  for (const Case& c : loaded) {
    auto manifest = load_text(Client::Claude, c.text);
    ASSERT_TRUE(manifest.has_value()) << c.text << "\n" << manifest.error();
    EXPECT_EQ(manifest->backup.entries[0].mode, c.mode) << c.text;
    EXPECT_EQ(manifest->backup.backup_marker_before, c.earlier) << c.text;
  }
  // An earlier build's manifest is written as it was read: no key of these two appears.
  Backup earlier = load_text(Client::Claude, loaded[2].text)->backup;
  EXPECT_EQ(serialize_backup(earlier)->find("mode"), std::string::npos);
  EXPECT_EQ(serialize_backup(earlier)->find("backupBefore"), std::string::npos);

  // Left without its closing brace, so that each case below can add a mode or close the entry
  // itself.
  const std::string entry =
      R"({"kind":"ClaudeSettings","path":")" + p + R"(","after_hash":")" + kHashA + "\"";
  // Optional does not mean lenient. 4096 is octal 10000, above the twelve permission bits; a mode
  // in quotes or an explicit null is refused although a missing one is fine; backupBefore must not
  // be a number; and a sixth element in an entry array is one too many.
  for (const std::string& refused :
       {R"({"version":1,"client":"claude","entries":[)" + entry + R"(,"mode":4096}]})",
        R"({"version":1,"client":"claude","entries":[)" + entry + R"(,"mode":"0644"}]})",
        R"({"version":1,"client":"claude","entries":[)" + entry + R"(,"mode":null}]})",
        R"({"version":1,"client":"claude","entries":[)" + entry + R"(}],"backupBefore":1})",
        R"([1,"claude",5,[["ClaudeSettings",")" + p + R"(","x",")" + kHashA + R"(",420,1]]])"}) {
    EXPECT_EQ(load_text(Client::Claude, refused).error(), "备份文件损坏，未修改任何配置。") << refused;
  }
}

// Each text departs from a loadable manifest in one respect: a required key missing, a repeated
// key, a wrong type or range, an unknown name, something before or after the JSON, or nothing at
// all. Version 256, one more than eight bits hold, counts as damage, whereas version 2 is well
// formed and gets the mismatch sentence in the next test.
TEST_F(BackupManifestTest, RefusesTextsThatAreNoManifest) {
  const std::string p = settings_path();
  const std::string entry = settings_entry(p);
  const std::string refused[] = {
      R"({"client":"claude","entries":[)" + entry + "]}",
      R"({"version":1,"entries":[)" + entry + "]}",
      R"({"version":1,"client":"claude"})",
      R"({"version":1,"client":"claude","entries":[{"path":")" + p + R"(","after_hash":")" + kHashA +
          R"("}]})",
      R"({"version":1,"client":"claude","entries":[{"kind":"ClaudeSettings","after_hash":")" + kHashA +
          R"("}]})",
      R"({"version":1,"client":"claude","entries":[{"kind":"ClaudeSettings","path":")" + p + R"("}]})",
      R"({"version":1,"version":1,"client":"claude","entries":[)" + entry + "]}",
      R"({"version":"1","client":"claude","entries":[)" + entry + "]}",
      R"({"version":256,"client":"claude","entries":[)" + entry + "]}",
      R"({"version":-1,"client":"claude","entries":[)" + entry + "]}",
      R"({"version":1.0,"client":"claude","entries":[)" + entry + "]}",
      R"({"version":1,"client":"Claude","entries":[)" + entry + "]}",
      R"({"version":1,"client":{"claude":1},"entries":[)" + entry + "]}",
      R"({"version":1,"client":"claude","entries":[{"kind":"Settings","path":")" + p + R"(","after_hash":")" +
          kHashA + R"("}]})",
      R"({"version":1,"client":"claude","createdAt":-3,"entries":[)" + entry + "]}",
      R"({"version":1,"client":"claude","entries":[)" + entry + "]}x",
      "\xEF\xBB\xBF"
      R"({"version":1,"client":"claude","entries":[)" +
          entry + "]}",
      R"([1,"claude",[)" + entry + "]]",
      R"({"version":1,"client":"claude","entries":)" + entry + "}",
      "",
  };
  for (const auto& text : refused) {
    auto loaded = load_text(Client::Claude, text);
    // Stops the test here if a text loads after all, before error() is read from a result that has
    // none.
    ASSERT_FALSE(loaded.has_value()) << text;
    EXPECT_EQ(loaded.error(), "备份文件损坏，未修改任何配置。") << text;
  }
}

// These texts parse, but do not suit the Claude client: another version, no entries, too many,
// another client's name, or a kind that client does not own.
TEST_F(BackupManifestTest, RefusesManifestsForAnotherToolOrShape) {
  const std::string entry = settings_entry(settings_path());
  std::string five = "[" + entry;
  // One entry plus four copies makes five. They also repeat a kind, yet the mismatch sentence is
  // expected, so the number of entries has to be judged before repeats are.
  for (int i = 0; i < 4; ++i) five += "," + entry;
  five += "]";
  const std::string mismatched[] = {
      R"({"version":2,"client":"claude","entries":[)" + entry + "]}",
      R"({"version":1,"client":"claude","entries":[]})",
      R"({"version":1,"client":"claude","entries":)" + five + "}",
      R"({"version":1,"client":"codex","entries":[)" + entry + "]}",
      R"({"version":1,"client":"claude","entries":[{"kind":"ClaudeVscode","path":")" + vscode_path() +
          R"(","before":null,"after_hash":")" + kHashA + R"("}]})",
  };
  for (const auto& text : mismatched) {
    EXPECT_EQ(load_text(Client::Claude, text).error(), "备份文件与当前工具不匹配，未修改任何配置。") << text;
  }
}

// ClaudeVscode may carry both files, and the entries keep their order: index 1 is the second one
// written.
TEST_F(BackupManifestTest, BothClaudeKindsLoadForVscodeAndRepeatedKindsAreRefused) {
  const std::string vscode_entry = R"({"kind":"ClaudeVscode","path":")" + vscode_path() +
                                   R"(","before":"{}","after_hash":")" + kHashB + R"("})";
  auto loaded = load_text(Client::ClaudeVscode,
                          vscode_manifest("[" + settings_entry(settings_path()) + "," + vscode_entry + "]"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->backup.entries[1].before, "{}");

  // The paths differ, so the repeat is recognised by kind alone. The second path would also fail
  // the directory check, which means the repeat must be reported first.
  const std::string twice =
      "[" + settings_entry(settings_path()) + "," + settings_entry("/elsewhere/settings.json") + "]";
  EXPECT_EQ(load_text(Client::ClaudeVscode, vscode_manifest(twice)).error(),
            "备份包含重复文件，未修改任何配置。");
}

TEST_F(BackupManifestTest, PathsAreComparedComponentByComponent) {
  const std::string p = settings_path();
  std::string doubled = p;
  // Doubles the last separator, as in /h/.claude//settings.json, which still names the same
  // components.
  doubled.replace(doubled.rfind('/'), 1, "//");
  for (const std::string& same : {p, p + "/", doubled}) {
    EXPECT_TRUE(
        load_text(Client::ClaudeVscode, vscode_manifest("[" + settings_entry(same) + "]")).has_value())
        << same;
  }
  const std::string dir_changed = "客户端配置目录已改变，自动恢复已停止。请切回原目录后恢复。";
  // A different directory, the same path without its leading slash and so relative, and a file
  // name that merely begins with the right one. The last would slip through a prefix comparison.
  for (const std::string& other : {path_text(home.path() / "other/settings.json"), p.substr(1), p + "x"}) {
    EXPECT_EQ(load_text(Client::ClaudeVscode, vscode_manifest("[" + settings_entry(other) + "]")).error(),
              dir_changed)
        << other;
  }
  // Once the Claude directory moves, a manifest made under the old one no longer loads.
  const std::string made_here = vscode_manifest("[" + settings_entry(p) + "]");
  // The manifest text was built before this line and keeps the old path, while the loader works
  // out the expected one from the changed `locations`.
  locations.claude_dir = home.path() / "moved";
  EXPECT_EQ(load_text(Client::ClaudeVscode, made_here).error(), dir_changed);
}

// Codex and CodexDesktop use one pair of marker files, so a backup made for either can be restored
// from both; ClaudeDesktop has its own files.
TEST_F(BackupManifestTest, CodexDesktopSharesCodexMarkersAndAuthIsAccepted) {
  EXPECT_EQ(marker_path(locations, Client::CodexDesktop, false),
            join_path(locations.data_dir, "codex.backup.json"));
  EXPECT_EQ(marker_path(locations, Client::CodexDesktop, true),
            join_path(locations.data_dir, "codex.pending.json"));
  EXPECT_EQ(marker_path(locations, Client::ClaudeDesktop, true),
            join_path(locations.data_dir, "claude-desktop.pending.json"));
  const std::string text =
      R"({"version":1,"client":"codex","createdAt":1,"entries":[{"kind":"CodexAuth","path":")" +
      path_text(entry_file_path(locations, EntryKind::CodexAuth)) + R"(","before":"{}","after_hash":")" +
      kHashA + R"("}]})";
  auto loaded = load_text(Client::CodexDesktop, text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // load_text has just put codex.backup.json in place. Both clients see it as something to
  // restore, while the pending marker stays absent.
  EXPECT_TRUE(has_restore_marker(files, locations, Client::CodexDesktop));
  EXPECT_TRUE(has_restore_marker(files, locations, Client::Codex));
  EXPECT_FALSE(has_pending_marker(files, locations, Client::Codex));
}

// Directories standing at both marker paths must not count as markers.
TEST_F(BackupManifestTest, MarkersMustBeRegularFiles) {
  EXPECT_FALSE(has_restore_marker(files, locations, Client::Claude));
  std::filesystem::create_directories(marker_path(locations, Client::Claude, true));
  std::filesystem::create_directories(marker_path(locations, Client::Claude, false));
  EXPECT_FALSE(has_restore_marker(files, locations, Client::Claude));
  EXPECT_FALSE(has_pending_marker(files, locations, Client::Claude));
  // The content is no manifest: these checks look only at whether the file is there. A pending
  // marker alone is enough for has_restore_marker, also when asked through CodexDesktop.
  put(marker_path(locations, Client::Codex, true), "anything");
  EXPECT_TRUE(has_pending_marker(files, locations, Client::Codex));
  EXPECT_TRUE(has_restore_marker(files, locations, Client::CodexDesktop));
}

TEST_F(BackupManifestTest, MissingOrLinkedMarkersAreRefusedWithTheirSentences) {
  const auto marker = marker_path(locations, Client::Claude, false);
  EXPECT_EQ(load_backup_manifest(files, locations, Client::Claude, marker).error(), "没有可恢复的配置备份。");
  // The link's target really exists, so the refusal below comes from the link itself and not from
  // a missing file.
  put(home.path() / "elsewhere.json", vscode_manifest("[]"));
  // Nothing has created the data directory in this test yet, and create_symlink does not make
  // parent directories.
  std::filesystem::create_directories(locations.data_dir);
  std::filesystem::create_symlink(home.path() / "elsewhere.json", marker);
  EXPECT_EQ(load_backup_manifest(files, locations, Client::Claude, marker).error(),
            path_text(marker) + " 是符号链接，首版不会修改它。");
}

TEST_F(BackupManifestTest, TheWriteLockHeldByAnotherProcessIsRefusedAndFreedAfter) {
  const auto lock_file = join_path(locations.data_dir, "write.lock");
  {
    testing::LockHolder holder(QM_QMDEV_PATH, home.path());
    // Waiting for this line makes the order certain: the other process has the lock before this
    // one tries. Without it the attempt below could win the race.
    ASSERT_EQ(holder.first_line(), "locked");
    auto second = acquire_write_lock(files, locations);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "另一个导入操作正在进行，请稍后重试。");
    EXPECT_EQ(holder.finish(), 0);
  }
  // The lock file outlives its holder, empty and private to the user. Its presence therefore does
  // not mean that the lock is held; the successful attempt below relies on that.
  EXPECT_EQ(text_of(lock_file), "");
  EXPECT_EQ(mode_of(locations.data_dir), 0700u);
  EXPECT_EQ(mode_of(lock_file), 0600u);
  // Taking the lock never truncates the file, whatever it holds.
  put(lock_file, "left by someone");
  // `again` has to stay in scope to the end of the test, since it is what holds the lock when the
  // last attempt is refused.
  auto again = acquire_write_lock(files, locations);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(text_of(lock_file), "left by someone");
  // Within one process a second open of the file is refused as well.
  EXPECT_EQ(acquire_write_lock(files, locations).error(), "另一个导入操作正在进行，请稍后重试。");
}

TEST_F(BackupManifestTest, ALockFileThatCannotBeOpenedOrIsALinkIsRefused) {
  const auto lock_file = join_path(locations.data_dir, "write.lock");
  // Creates the data directory as well, which the symlink further down needs; removing lock_file
  // later takes away only this innermost, empty directory.
  std::filesystem::create_directories(lock_file);
  EXPECT_EQ(
      acquire_write_lock(files, locations).error(),
      path_text(lock_file) + " 不是普通文件，不是本程序写下的记录。请把它移到别处后重试，未修改任何配置。");
  std::filesystem::remove(lock_file);
  std::filesystem::create_symlink(home.path() / "target", lock_file);
  EXPECT_EQ(acquire_write_lock(files, locations).error(),
            path_text(lock_file) + " 是符号链接，首版不会修改它。");
  // The link pointed at nothing. Had the lock been opened through it with creation allowed, the
  // target would now exist.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "target"));
}

}  // namespace
}  // namespace quillmark::store
