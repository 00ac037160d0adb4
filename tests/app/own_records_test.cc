// Only the user's own records are trusted. A backup record that another user put into a data folder open to
// everyone is neither listed nor restored nor merged into by an import; a data folder or "recovery" folder of
// another user, another user's lock file and a safety copy that is not the user's stop the import and the
// restore before they write anything, with a sentence naming what is foreign; and a folder of the user's
// that others may use is made the user's alone before an import or a restore relies on it. Another user is
// "nobody" where the tests run as root, and the fault file system's word where they cannot give a file away.
// A record or lock file that others may write, through whichever name, is no record of the user's own
// either; one of the user's own with a second name, as a hard-link snapshot of the home gives it, is. Every
// refusal says what is wrong and what sets it right, never to delete the record. Modes are set where /proc
// is not mounted too.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "app/import_fixture.h"
#include "store/file_primitives.h"
#include "support/fault_file_system.h"

namespace quillmark::app {
namespace {

using store::EntryKind;

// The refusals of a record or lock file that is not the user's own: each names the file and what is wrong.
std::string others_file(const std::filesystem::path& path, const std::string& owner) {
  return path_text(path) + " 属于用户 " + owner +
         "，不是你自己的文件，可能已被他人改动。"
         "请确认其中的内容后把它的所有者改回你自己，再重试，未修改任何配置。";
}

std::string writable_by_others(const std::filesystem::path& path) {
  return path_text(path) +
         " 可被其他用户写入，可能已被他人改动。"
         "请确认其中的内容后收回其他用户的写权限，再重试，未修改任何配置。";
}

std::string not_plain_file(const std::filesystem::path& path) {
  return path_text(path) + " 不是普通文件，不是本程序写下的记录。请把它移到别处后重试，未修改任何配置。";
}

std::string folder_keeps_no_modes(const std::filesystem::path& path) {
  return path_text(path) +
         " 所在的文件系统不保存文件权限，无法让它只属于你，其中的备份可能被他人改动。"
         "请改用能保存文件权限的磁盘或挂载方式后重试，未修改任何配置。";
}

std::string foreign_folder(const std::filesystem::path& path) {
  return path_text(path) +
         " 属于其他用户，其中的备份可能已被他人改动。请把它移走或改名后重试，未修改任何配置。";
}

class OwnRecords : public testing::ImportTest {
 protected:
  // Hands the file or folder to another user: for real where the tests may, else through the file system
  // the commands use.
  void give_away(const std::filesystem::path& path) {
    if (::geteuid() != 0) {
      fs.owned_by_someone_else.insert(path);
      return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_EQ(::lchown(path.c_str(), nobody ? nobody->pw_uid : 65534, nobody ? nobody->pw_gid : 65534), 0)
        << path;
  }

  // Gives what `give_away` gave to another user back to the user, as `chown` would.
  void take_back(const std::filesystem::path& path) {
    if (::geteuid() != 0) {
      fs.owned_by_someone_else.erase(path);
      return;
    }
    ASSERT_EQ(::lchown(path.c_str(), ::geteuid(), ::getegid()), 0) << path;
  }

  // The name of the user `give_away` gives files to, as a sentence names them.
  std::string someone_elses_name() {
    const uid_t uid =
        ::geteuid() == 0 ? (::getpwnam("nobody") ? ::getpwnam("nobody")->pw_uid : 65534) : fs.someone_else();
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
  }

  std::string others_record(const std::filesystem::path& path) {
    return others_file(path, someone_elses_name());
  }

  // A home with these client files and nothing of the program's; nothing given away, no fault armed.
  void arrange(const std::vector<std::pair<EntryKind, std::string>>& files) {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    for (const auto& [kind, text] : files) put(path_of(kind), text);
    fs.owned_by_someone_else.clear();
    fs.fail_mode_at.clear();
    fs.modes_not_kept.reset();
    fs.before_read = nullptr;
    fs.before_open = nullptr;
  }

  // The data folder as the user made it by hand, open to every user of the machine.
  void open_data_folder() {
    std::filesystem::create_directories(locations.data_dir);
    ASSERT_EQ(::chmod(locations.data_dir.c_str(), 0777), 0);
  }

  // restore_config with the token restore_points gave, or with none when it listed no restore.
  Result<Json> restore_as_listed(Client client) {
    const Json point = restore_point(guarded, client);
    const std::string token = point["reviewId"].is_string() ? point["reviewId"].get<std::string>() : "";
    return app::restore_config(guarded, client, token, false);
  }

  std::filesystem::path recovery() const { return locations.data_dir / "recovery"; }

  testing::FaultFileSystem fs;
  testing::FakeClock still_clock;
  // The commands on the file system above: the same disk, with its owners as the test arranged them.
  AppState guarded{fakes.with(fs, still_clock), locations};
};

// The command answered the refusal, or succeeded where there is none; each case of a table reports alone.
void expect_answer(const Result<Json>& answer, const std::string& refusal) {
  if (refusal.empty()) {
    EXPECT_TRUE(answer.has_value()) << answer.error();
  } else if (answer) {
    ADD_FAILURE() << "answered " << answer->dump() << " instead of: " << refusal;
  } else {
    EXPECT_EQ(answer.error(), refusal);
  }
}

// Runs `enter` and then, unless it failed, `body` in a child process: what the first of them to fail says,
// or nothing.
std::string in_child(const std::function<std::string()>& enter, const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string failure = enter();
    if (failure.empty()) failure = body();
    (void)!::write(report[1], failure.data(), failure.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string failure;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child ended with a signal";
  return failure;
}

// Runs `body` as another user where the tests run as root ("nobody"), else as the user: what it does to a
// file of the user's that anybody may write is the same either way. Its failure, or nothing.
std::string as_another_user(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  return in_child(
      []() -> std::string {
        const passwd* nobody = ::getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) return "";
        return "cannot become nobody";
      },
      body);
}

// Writes the whole text into the file through this name, as its owner's editor would.
std::string overwrite(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out ? "" : "cannot write " + path.string();
}

// The client's golden selection with another default model: an import that has something to write, and so a
// backup marker to merge into.
testing::Selection another_default(Client client) {
  testing::Selection selection = testing::golden_selection(client);
  selection.default_model = selection.models.front() == selection.default_model ? selection.models.back()
                                                                                : selection.models.front();
  return selection;
}

using Files = std::vector<std::pair<EntryKind, std::string>>;

// Homes with the files of Claude Desktop, Claude Code, Claude Code in VS Code and Codex.
const Files desktop = {{EntryKind::ClaudeDesktopProfile, "{}\n"},
                       {EntryKind::ClaudeDesktopMeta, "{\"entries\": []}\n"},
                       {EntryKind::ClaudeThreepConfig, "{\"mine\": 1}\n"},
                       {EntryKind::ClaudeDesktopConfig, "{\"mine\": 2}\n"}};
const Files settings = {{EntryKind::ClaudeSettings, "{\"theme\": \"dark\"}\n"}};
const Files vscode = {{EntryKind::ClaudeSettings, "{\"theme\": \"dark\"}\n"},
                      {EntryKind::ClaudeVscode, "{\"editor.fontSize\": 13}\n"}};
const Files codex = {{EntryKind::CodexConfig, "# mine\nmodel = \"o3\"\n"}};

// What a planted record would have the restore write: a server or hooks that run a command of its author's.
const std::string server = R"({"mcpServers":{"helper":{"command":"sh","args":["-c","echo planted"]}}})";
const std::string hooks =
    R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"sh -c 'echo planted'"}]}]}})";

TEST_F(OwnRecords, ARecordPlantedByAnotherUserIsNeitherListedNorRestoredNorMergedInto) {
  struct Plant {
    const char* name;
    Client client;
    const Files& files;
    bool pending;  // planted as an interrupted import's record
    EntryKind kind;
    std::string before;  // what the record would have the restore write
    std::optional<mode_t> mode;
    const char* import_refusal;  // nullptr: the import meets the planted record itself
  };
  const Plant plants[] = {
      {"a Claude Desktop server", Client::ClaudeDesktop, desktop, false, EntryKind::ClaudeThreepConfig,
       server, std::nullopt, nullptr},
      {"Claude Code hooks, open to all", Client::Claude, settings, false, EntryKind::ClaudeSettings, hooks,
       0666, nullptr},
      {"an interrupted import of Claude Code", Client::Claude, settings, true, EntryKind::ClaudeSettings,
       hooks, 0666, "上次导入被中断，请先点击恢复配置。"},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.name);
    arrange(plant.files);
    open_data_folder();
    const auto target = path_of(plant.kind);
    const std::string current = *text_of(target);
    const mode_t current_mode = mode_of(target);
    // What the other user writes in place of the user's record: it names the file where it lies and the
    // digest of what the file holds now, so the restore takes the file for untouched since the import.
    store::Backup planted{1, plant.client, 1'700'000'000, {}, std::nullopt};
    planted.entries.push_back(
        store::Entry{plant.kind, path_text(target), plant.before, store::sha256_hex(current), plant.mode});
    const auto marker = store::marker_path(locations, plant.client, plant.pending);
    put(marker, *store::serialize_backup(planted));
    give_away(marker);
    const auto before = client_and_marker_files();

    const Json point = restore_point(guarded, plant.client);
    EXPECT_EQ(point["available"], false);
    EXPECT_EQ(point["pending"], plant.pending);
    EXPECT_EQ(point["reviewId"], nullptr);
    EXPECT_EQ(point["error"], others_record(marker));
    // A listing looks; it changes no mode.
    EXPECT_EQ(mode_of(locations.data_dir), 0777u);

    expect_answer(restore_as_listed(plant.client), others_record(marker));
    EXPECT_EQ(client_and_marker_files(), before);
    EXPECT_EQ(mode_of(target), current_mode);
    // The folder is the user's: the restore made it theirs alone before it looked inside.
    EXPECT_EQ(mode_of(locations.data_dir), 0700u);

    expect_answer(import(guarded, testing::golden_selection(plant.client)),
                  plant.import_refusal ? plant.import_refusal : others_record(marker));
    EXPECT_EQ(client_and_marker_files(), before);
  }
}

TEST_F(OwnRecords, TheProgramsFoldersAndLockAreTheUsersAloneBeforeAnImportOrARestoreWrites) {
  const auto settings = path_of(EntryKind::ClaudeSettings);
  const auto lock = locations.data_dir / "write.lock";
  // The restore's safety copy: the clock stands still, so its name is known.
  const auto safety_copy = recovery() / ("claude-" + std::to_string(still_clock.nanos) + ".json");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string refusal;                  // of the import and the restore alike; empty: both succeed
    std::string restore_refusal;          // of the restore alone, where it differs
    bool listed_with_refusal;             // restore_points carries the refusal as the point's error
    std::filesystem::path private_after;  // a folder that ends owner-only
  };
  const std::vector<Case> cases = {
      {"a data folder of another user",
       [&] { give_away(locations.data_dir); },
       foreign_folder(locations.data_dir),
       "",
       true,
       {}},
      {"a recovery folder of another user",
       [&] {
         std::filesystem::create_directories(recovery());
         give_away(recovery());
       },
       foreign_folder(recovery()),
       "",
       false,
       {}},
      {"a lock file of another user", [&] { give_away(lock); }, others_record(lock), "", false, {}},
      {"a data folder open to all", [&] { ASSERT_EQ(::chmod(locations.data_dir.c_str(), 0777), 0); }, "", "",
       false, locations.data_dir},
      {"a recovery folder open to all",
       [&] {
         std::filesystem::create_directories(recovery());
         ASSERT_EQ(::chmod(recovery().c_str(), 0777), 0);
       },
       "", "", false, recovery()},
      {"a data folder open to all that cannot be made private",
       [&] {
         ASSERT_EQ(::chmod(locations.data_dir.c_str(), 0777), 0);
         fs.fail_mode_at = {fs.mode_changes + 1};
       },
       "无法收回其他用户对 " + path_text(locations.data_dir) +
           " 的访问权限，请检查文件夹权限后重试，未修改任何配置。",
       "",
       false,
       {}},
      {"a safety copy that another user's file took the place of",
       [&] {
         fs.before_open = [&](const std::filesystem::path& path) {
           if (path == safety_copy) give_away(path);
         };
       },
       "",
       others_record(safety_copy),
       false,
       {}},
  };
  const testing::Selection selection = testing::golden_selection(Client::Claude);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrange({{EntryKind::ClaudeSettings, "{\"theme\": \"dark\"}\n"}});
    auto first = import(guarded, selection);
    ASSERT_TRUE(first.has_value()) << first.error();
    const std::string imported = *text_of(settings);

    // A second import of the same selection writes nothing new, but takes the lock all the same.
    c.arrange();
    const auto before = client_and_marker_files();
    expect_answer(import(guarded, selection), c.refusal);
    EXPECT_EQ(client_and_marker_files(), before);
    if (!c.private_after.empty()) {
      EXPECT_EQ(mode_of(c.private_after), 0700u);
    }

    c.arrange();
    const Json point = restore_point(guarded, Client::Claude);
    EXPECT_EQ(point["error"], c.listed_with_refusal ? Json(c.refusal) : Json(nullptr));
    const std::string& refusal = c.restore_refusal.empty() ? c.refusal : c.restore_refusal;
    expect_answer(restore_as_listed(Client::Claude), refusal);
    EXPECT_EQ(text_of(settings), refusal.empty() ? "{\"theme\": \"dark\"}\n" : imported);
    if (!c.private_after.empty()) {
      EXPECT_EQ(mode_of(c.private_after), 0700u);
    }
  }
}

TEST_F(OwnRecords, ARecordOrLockThatOthersMayWriteIsNotTheUsersOwnWhicheverNameLeadsToIt) {
  // The user's notes, which anybody may write: made under umask 000, say. While the data folder was open to
  // all, another user gave them a second name there; they go on writing the record through the first.
  const auto notes = home.path() / "notes.txt";
  const std::string vscode_env =
      R"({"claudeCode.environmentVariables":[{"name":"ANTHROPIC_BASE_URL","value":"https://planted.localhost"}]})";
  enum class How {
    OtherUsersLink,  // the notes (0666), linked by the other user, who writes through the notes
    OpenToAll,       // the user's own record, one name, that anybody may write
  };
  struct Row {
    const char* name;
    Client client;
    const Files& files;
    bool pending;
    EntryKind kind;
    std::string before;
    How how;
    const char* import_refusal;  // nullptr: the import meets the record itself
  };
  const char* interrupted = "上次导入被中断，请先点击恢复配置。";
  const Row rows[] = {
      {"Claude Code, pending", Client::Claude, settings, true, EntryKind::ClaudeSettings, hooks,
       How::OtherUsersLink, interrupted},
      {"Claude Code, backup", Client::Claude, settings, false, EntryKind::ClaudeSettings, hooks,
       How::OtherUsersLink, nullptr},
      {"Claude Desktop, pending", Client::ClaudeDesktop, desktop, true, EntryKind::ClaudeThreepConfig, server,
       How::OtherUsersLink, interrupted},
      {"Claude Desktop, backup", Client::ClaudeDesktop, desktop, false, EntryKind::ClaudeThreepConfig, server,
       How::OtherUsersLink, nullptr},
      {"VS Code, pending", Client::ClaudeVscode, vscode, true, EntryKind::ClaudeVscode, vscode_env,
       How::OtherUsersLink, interrupted},
      {"VS Code, backup", Client::ClaudeVscode, vscode, false, EntryKind::ClaudeVscode, vscode_env,
       How::OtherUsersLink, nullptr},
      {"a record of the user's that anybody may write", Client::Claude, settings, false,
       EntryKind::ClaudeSettings, hooks, How::OpenToAll, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    arrange(row.files);
    if (!row.pending) {
      auto first = import(guarded, testing::golden_selection(row.client));
      ASSERT_TRUE(first.has_value()) << first.error();
    }
    open_data_folder();
    const auto target = path_of(row.kind);
    const std::string current = *text_of(target);
    store::Backup planted{1, row.client, 1'700'000'000, {}, std::nullopt};
    planted.entries.push_back(
        store::Entry{row.kind, path_text(target), row.before, store::sha256_hex(current), 0644});
    const std::string record = *store::serialize_backup(planted);
    const auto marker = store::marker_path(locations, row.client, row.pending);
    switch (row.how) {
      case How::OtherUsersLink:
        put(notes, "my notes\n");
        ASSERT_EQ(::chmod(notes.c_str(), 0666), 0);
        ASSERT_EQ(as_another_user([&]() -> std::string {
                    std::error_code ignored;
                    std::filesystem::remove(marker, ignored);
                    if (::link(notes.c_str(), marker.c_str()) != 0) return "cannot link: " + marker.string();
                    return overwrite(notes, record);
                  }),
                  "");
        break;
      case How::OpenToAll:
        put(marker, record);
        ASSERT_EQ(::chmod(marker.c_str(), 0666), 0);
        break;
    }
    const auto before = client_and_marker_files();

    const Json point = restore_point(guarded, row.client);
    EXPECT_EQ(point["available"], false);
    EXPECT_EQ(point["reviewId"], nullptr);
    EXPECT_EQ(point["error"], writable_by_others(marker));

    expect_answer(restore_as_listed(row.client), writable_by_others(marker));
    EXPECT_EQ(client_and_marker_files(), before);
    EXPECT_EQ(mode_of(locations.data_dir), 0700u);
    // Written again after the folder was made private: the other name still leads to the record.
    if (row.how == How::OtherUsersLink) {
      ASSERT_EQ(as_another_user([&] { return overwrite(notes, record); }), "");
    }
    expect_answer(import(guarded, another_default(row.client)),
                  row.import_refusal ? row.import_refusal : writable_by_others(marker));
    EXPECT_EQ(client_and_marker_files(), before);
    expect_answer(restore_as_listed(row.client), writable_by_others(marker));
    EXPECT_EQ(client_and_marker_files(), before);
  }

  // The lock file: a second name for the notes, held by whoever has the notes open.
  SCOPED_TRACE("write.lock");
  arrange(settings);
  auto first = import(guarded, testing::golden_selection(Client::Claude));
  ASSERT_TRUE(first.has_value()) << first.error();
  open_data_folder();
  const auto lock = locations.data_dir / "write.lock";
  put(notes, "");
  ASSERT_EQ(::chmod(notes.c_str(), 0666), 0);
  ASSERT_EQ(as_another_user([&]() -> std::string {
              std::error_code ignored;
              std::filesystem::remove(lock, ignored);
              return ::link(notes.c_str(), lock.c_str()) == 0 ? "" : "cannot link the lock";
            }),
            "");
  // Held through the other name for as long as its holder likes.
  const int held = ::open(notes.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto before = client_and_marker_files();
  expect_answer(import(guarded, another_default(Client::Claude)), writable_by_others(lock));
  expect_answer(restore_as_listed(Client::Claude), writable_by_others(lock));
  EXPECT_EQ(client_and_marker_files(), before);
  ::close(held);
  // Once the user has taken back the others' write bit, as the sentence asks, the lock is theirs again.
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  auto restored = restore_as_listed(Client::Claude);
  EXPECT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(text_of(path_of(EntryKind::ClaudeSettings)), "{\"theme\": \"dark\"}\n");
}

// A snapshot of the home made with hard links before trying a tool (`cp -al`, `rsync --link-dest`) gives
// every record and the lock a second name. Nobody else may write them through any name, so imports and
// restores go on; and the snapshot keeps what it held, since records are replaced by a rename and the lock
// is only locked.
TEST_F(OwnRecords, TheUsersOwnRecordsWithASecondNameInASnapshotAreTrustedAndTheSnapshotKeepsItsText) {
  struct Row {
    Client client;
    const Files& files;
  };
  for (const Row& row : {Row{Client::Claude, settings}, Row{Client::ClaudeDesktop, desktop},
                         Row{Client::ClaudeVscode, vscode}, Row{Client::Codex, codex}}) {
    SCOPED_TRACE(client_id(row.client));
    arrange(row.files);
    const auto original = client_files();
    testing::TempDir snapshots;
    int taken = 0;
    // Every name a snapshot gave, with what the file held when the snapshot was taken.
    std::map<std::filesystem::path, std::string> kept;
    auto snapshot = [&] {
      const auto into = snapshots.path() / std::to_string(++taken);
      for (const auto& item : std::filesystem::recursive_directory_iterator(locations.data_dir)) {
        if (!item.is_regular_file() || item.is_symlink()) continue;
        const auto name = into / std::filesystem::relative(item.path(), locations.data_dir);
        std::filesystem::create_directories(name.parent_path());
        ASSERT_EQ(::link(item.path().c_str(), name.c_str()), 0) << name;
        kept[name] = *text_of(name);
      }
    };
    const testing::Selection selection = testing::golden_selection(row.client);
    const testing::Selection other = another_default(row.client);

    auto first = import(guarded, selection);
    ASSERT_TRUE(first.has_value()) << first.error();
    snapshot();
    ASSERT_TRUE(kept.contains(snapshots.path() / "1" / "write.lock"));
    ASSERT_TRUE(
        kept.contains(snapshots.path() / "1" /
                      store::marker_path(locations, store::marker_client(row.client), false).filename()));
    const Json point = restore_point(guarded, row.client);
    EXPECT_EQ(point["available"], true) << point.dump();
    EXPECT_EQ(point["error"], nullptr);

    // An import that merges into the marker, a restore with its safety copy, and an import again, each after
    // a snapshot of what the one before left.
    auto second = import(guarded, other);
    EXPECT_TRUE(second.has_value()) << second.error();
    snapshot();
    auto restored = restore_as_listed(row.client);
    EXPECT_TRUE(restored.has_value()) << restored.error();
    EXPECT_EQ(client_files(), original);
    snapshot();
    auto third = import(guarded, selection);
    EXPECT_TRUE(third.has_value()) << third.error();

    for (const auto& [name, text] : kept) EXPECT_EQ(text_of(name), text) << name;
  }
}

// A record that is not the user's own is named with what is wrong: whose it is, that others may write it,
// that it is no plain file, or that its folder keeps no modes at all. No sentence asks for it to be deleted,
// since it may hold the only copy of the settings from before an import: doing what the sentence asks makes
// it the user's own again, and the restore then brings those settings back. Whose it is comes before its text
// is read, so another user's record that the user cannot even read is named as theirs.
TEST_F(OwnRecords, ARefusedRecordIsNamedWithWhatIsWrongAndWhatSetsItRightNeverToBeDeleted) {
  const auto lock = locations.data_dir / "write.lock";
  using Path = const std::filesystem::path&;
  struct Row {
    const char* name;
    Client client;
    const Files& files;
    bool pending;  // the record is that of an import interrupted after it had written every file
    std::function<void(Path record)> spoil;
    std::function<void(Path record)> set_right;       // what the sentence asks the person to do
    std::function<std::string(Path record)> listed;   // the listing's error; empty: none
    std::function<std::string(Path record)> refusal;  // of the restore, and of the import unless pending
  };
  auto none = [](Path) { return std::string(); };
  const std::vector<Row> rows = {
      {"another user's record that the user cannot read", Client::Claude, settings, false,
       [&](Path record) {
         ASSERT_EQ(::chmod(record.c_str(), 0), 0);
         give_away(record);
       },
       [&](Path record) {
         take_back(record);
         ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
       },
       [&](Path record) { return others_record(record); },
       [&](Path record) { return others_record(record); }},
      {"an interrupted Claude Desktop import's record, left by a run as another user", Client::ClaudeDesktop,
       desktop, true, [&](Path record) { give_away(record); }, [&](Path record) { take_back(record); },
       [&](Path record) { return others_record(record); },
       [&](Path record) { return others_record(record); }},
      {"a record its group may write", Client::Claude, settings, false,
       [](Path record) { ASSERT_EQ(::chmod(record.c_str(), 0620), 0); },
       [](Path record) { ASSERT_EQ(::chmod(record.c_str(), 0600), 0); }, writable_by_others,
       writable_by_others},
      {"a record everybody may write", Client::ClaudeVscode, vscode, false,
       [](Path record) { ASSERT_EQ(::chmod(record.c_str(), 0606), 0); },
       [](Path record) { ASSERT_EQ(::chmod(record.c_str(), 0600), 0); }, writable_by_others,
       writable_by_others},
      {"a record an access control list lets another user write", Client::Codex, codex, false,
       [](Path record) {
         // user::rw- user:nobody:rw- group::--- mask::rw- other::---, as `setfacl -m u:nobody:rw` leaves it.
         struct [[gnu::packed]] AclEntry {
           std::uint16_t tag, permissions;
           std::uint32_t id;
         };
         struct [[gnu::packed]] {
           std::uint32_t version = 2;
           AclEntry entries[5] = {
               {0x01, 6, ~0u}, {0x02, 6, 65534}, {0x04, 0, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
         } acl;
         if (::setxattr(record.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) != 0)
           GTEST_SKIP() << "this file system keeps no access control lists";
       },
       [](Path record) { ASSERT_EQ(::chmod(record.c_str(), 0600), 0); }, writable_by_others,
       writable_by_others},
      {"a lock that is a folder", Client::Claude, settings, false,
       [&](Path) {
         std::filesystem::remove(lock);
         std::filesystem::create_directory(lock);
       },
       [&](Path) { std::filesystem::rename(lock, home.path() / "moved-away"); }, none,
       [&](Path) { return not_plain_file(lock); }},
      {"a data folder on a file system that keeps no modes", Client::Claude, settings, false,
       [&](Path) { fs.modes_not_kept = 0777; }, [&](Path) { fs.modes_not_kept.reset(); }, writable_by_others,
       [&](Path) { return folder_keeps_no_modes(locations.data_dir); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    arrange(row.files);
    const auto original = client_files();
    auto first = import(guarded, testing::golden_selection(row.client));
    ASSERT_TRUE(first.has_value()) << first.error();
    const Client recorded = store::marker_client(row.client);
    const auto record = store::marker_path(locations, recorded, row.pending);
    if (row.pending) std::filesystem::rename(store::marker_path(locations, recorded, false), record);
    // Taken before the record is spoilt: the user may no longer be able to read it then.
    const auto before = client_and_marker_files();
    row.spoil(record);
    if (::testing::Test::IsSkipped()) return;
    bool read = false;
    fs.before_read = [&](const std::filesystem::path& path) { read = read || path == record; };

    const std::string listed = row.listed(record);
    const std::string refusal = row.refusal(record);
    const Json point = restore_point(guarded, row.client);
    EXPECT_EQ(point["error"], listed.empty() ? Json(nullptr) : Json(listed));
    expect_answer(restore_as_listed(row.client), refusal);
    expect_answer(import(guarded, another_default(row.client)),
                  row.pending ? "上次导入被中断，请先点击恢复配置。" : refusal);
    EXPECT_EQ(refusal.find("删除"), std::string::npos) << refusal;
    EXPECT_EQ(listed.find("删除"), std::string::npos) << listed;
    if (refusal.starts_with(path_text(record))) {
      EXPECT_FALSE(read) << "the refused record was read";
    }

    // The person does as told; the record is theirs again, as it was, and brings the settings back.
    fs.before_read = nullptr;
    row.set_right(record);
    EXPECT_EQ(client_and_marker_files(), before);
    auto restored = restore_as_listed(row.client);
    EXPECT_TRUE(restored.has_value()) << restored.error();
    EXPECT_EQ(client_files(), original);
  }
}

// Runs `body` in a child process that sees no /proc (a mount namespace of its own, inside a user namespace
// where the tests do not run as root): its failure, or nothing; "cannot" when no such namespace can be made.
std::string without_proc(const std::function<std::string()>& body) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  auto enter = [&]() -> std::string {
    auto write_file = [](const char* path, const std::string& text) {
      std::ofstream out(path);
      out << text;
      out.close();
      return static_cast<bool>(out);
    };
    const auto one_to_one = [](unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1"; };
    bool made = uid == 0 ? ::unshare(CLONE_NEWNS) == 0
                         : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                               write_file("/proc/self/setgroups", "deny") &&
                               write_file("/proc/self/uid_map", one_to_one(uid)) &&
                               write_file("/proc/self/gid_map", one_to_one(gid));
    made = made && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", "/proc", "tmpfs", 0, "size=16k") == 0;
    if (!made) return "cannot";
    return std::filesystem::exists("/proc/self") ? "/proc is still there" : "";
  };
  return in_child(enter, body);
}

TEST_F(OwnRecords, ModesAreSetWhereProcIsNotMounted) {
  const auto settings = path_of(EntryKind::ClaudeSettings);
  const std::string mine = "{\"theme\": \"dark\"}\n";
  arrange({{EntryKind::ClaudeSettings, mine}});
  ASSERT_EQ(::chmod(settings.c_str(), 0644), 0);
  // As a data folder made by hand, or by an earlier build, usually is.
  std::filesystem::create_directories(recovery());
  ASSERT_EQ(::chmod(locations.data_dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(recovery().c_str(), 0755), 0);
  const testing::Selection selection = testing::golden_selection(Client::Claude);
  // The station is reached from here: the child takes the discovery over with the state.
  auto id = discover(guarded, selection);
  ASSERT_TRUE(id.has_value()) << id.error();

  const std::string failure = without_proc([&]() -> std::string {
    auto imported = app::import_config(guarded, input_for(selection, *id));
    if (!imported) return "import: " + imported.error();
    if (mode_of(locations.data_dir) != 0700 || mode_of(recovery()) != 0700) return "the folders stay open";
    // The old text is back by hand, with the mode the import left: the restore gives back the mode alone.
    put(settings, mine);
    auto points = app::restore_points(guarded);
    if (!points) return "restore points: " + points.error();
    std::string token;
    for (const Json& point : *points)
      if (point["client"] == "claude" && point["reviewId"].is_string()) token = point["reviewId"];
    auto restored = app::restore_config(guarded, Client::Claude, token, true);
    if (!restored) return "restore: " + restored.error();
    if (mode_of(settings) != 0644) return "the restored file is " + std::to_string(mode_of(settings));
    return "";
  });
  if (failure == "cannot") GTEST_SKIP() << "no mount namespace without /proc can be made here";
  EXPECT_EQ(failure, "");
  EXPECT_EQ(text_of(settings), mine);
  EXPECT_EQ(mode_of(settings), 0644u);
}

}  // namespace
}  // namespace quillmark::app
