// The station key never lands in a file others may read: from the usual 0644 or an open 0666, every entry
// point's import leaves each file that holds the key owner-only and every other file with its mode, and
// the restore that puts the earlier texts back gives every file the mode it had before the import. A key
// file that only others could write ends its owner's to read and write, and one that already holds its new
// text is tightened without being written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "app/import_fixture.h"

namespace quillmark::app {
namespace {

using store::EntryKind;

// Each client's files with a text of their own before the import.
struct ClientFiles {
  Client client;
  std::vector<std::pair<EntryKind, std::string>> files;
};

std::vector<ClientFiles> client_files_before() {
  const std::pair<EntryKind, std::string> settings = {EntryKind::ClaudeSettings, "{\"theme\": \"dark\"}\n"};
  const std::vector<std::pair<EntryKind, std::string>> desktop = {
      {EntryKind::ClaudeDesktopProfile, "{}\n"},
      {EntryKind::ClaudeDesktopMeta, "{\"entries\": []}\n"},
      {EntryKind::ClaudeThreepConfig, "{\"mine\": 1}\n"},
      {EntryKind::ClaudeDesktopConfig, "{\"mine\": 2}\n"}};
  const std::vector<std::pair<EntryKind, std::string>> codex = {
      {EntryKind::CodexConfig, "# mine\nmodel = \"o3\"\n"}, {EntryKind::CodexCatalog, "{\"models\": []}\n"}};
  return {
      {Client::Claude, {settings}},
      {Client::ClaudeVscode,
       {settings, {EntryKind::ClaudeVscode, "{\n  // mine\n  \"editor.tabSize\": 2\n}\n"}}},
      {Client::ClaudeDesktop, desktop},
      {Client::Codex, codex},
      {Client::CodexDesktop, codex},
  };
}

class ImportModes : public testing::ImportTest {
 protected:
  // A home of its own with the client's files as they were before any import, each with `mode`.
  void arrange(const ClientFiles& c, mode_t mode) {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    for (const auto& [kind, text] : c.files) {
      put(path_of(kind), text);
      ASSERT_EQ(::chmod(path_of(kind).c_str(), mode), 0);
    }
  }

  // The client's files whose text holds the key now.
  std::set<EntryKind> key_files(const ClientFiles& c) const {
    std::set<EntryKind> out;
    for (const auto& [kind, text] : c.files)
      if (text_of(path_of(kind)).value_or("").find(testing::kGoldenKey) != std::string::npos)
        out.insert(kind);
    return out;
  }

  // The files that hold the key after an import, checked: the client's main file, and settings.json too for
  // the VS Code extension.
  std::set<EntryKind> checked_key_files(const ClientFiles& c) const {
    const auto keys = key_files(c);
    EXPECT_TRUE(keys.contains(store::main_entry_kind(c.client)));
    EXPECT_EQ(keys.size(), c.client == Client::ClaudeVscode ? 2u : 1u);
    return keys;
  }

  // Each of `keys` has the mode `key_mode`, every other file of the client `other_mode`.
  void expect_modes(const ClientFiles& c, const std::set<EntryKind>& keys, mode_t key_mode,
                    mode_t other_mode) const {
    for (const auto& [kind, text] : c.files) {
      EXPECT_EQ(mode_of(path_of(kind)), keys.contains(kind) ? key_mode : other_mode)
          << store::entry_kind_name(kind) << " has 0" << std::oct << mode_of(path_of(kind));
    }
  }

  static ino_t inode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ino;
  }
};

TEST_F(ImportModes, EveryEntryPointLeavesTheKeyOwnerOnlyAndTheRestoreGivesBackTheModes) {
  // From 0460, 0420 and 0402 the owner may only read the file, yet it is no read-only file: others may
  // write it, so it is replaced, and it must stay the owner's to write for the restore and the next import.
  for (const ClientFiles& c : client_files_before()) {
    for (const mode_t mode : {0644, 0664, 0666, 0460, 0420, 0402}) {
      SCOPED_TRACE(::testing::Message() << client_id(c.client) << " from 0" << std::oct << mode);
      arrange(c, mode);
      const auto before = client_files();

      auto imported = import(testing::golden_selection(c.client));
      ASSERT_TRUE(imported.has_value()) << imported.error();
      for (const auto& [kind, text] : c.files)
        ASSERT_NE(text_of(path_of(kind)), text) << store::entry_kind_name(kind);
      const auto keys = checked_key_files(c);
      expect_modes(c, keys, 0600, mode);

      auto restored = restore(c.client);
      ASSERT_TRUE(restored.has_value()) << restored.error();
      EXPECT_EQ(client_files(), before);
      expect_modes(c, keys, mode, mode);

      auto again = import(testing::golden_selection(c.client));
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ((*again)["changed"], true);
      expect_modes(c, keys, 0600, mode);
    }
  }
}

TEST_F(ImportModes, AKeyFileThatKeepsItsTextLosesOnlyTheBitsThatOpenItToOthers) {
  struct Case {
    const char* name;
    bool forget_the_import;  // the same texts, written by another tool: no backup of ours
  };
  for (const ClientFiles& c : client_files_before()) {
    for (const Case& k : {Case{"opened after an import", false}, Case{"written by another tool", true}}) {
      SCOPED_TRACE(std::string(client_id(c.client)) + ", " + k.name);
      arrange(c, 0644);
      auto first = import(testing::golden_selection(c.client));
      ASSERT_TRUE(first.has_value()) << first.error();
      if (k.forget_the_import) std::filesystem::remove_all(locations.data_dir);
      std::map<EntryKind, ino_t> inodes;
      for (const auto& [kind, text] : c.files) {
        ASSERT_EQ(::chmod(path_of(kind).c_str(), 0644), 0);
        inodes[kind] = inode_of(path_of(kind));
      }
      const auto before = client_and_marker_files();

      auto again = import(testing::golden_selection(c.client));
      ASSERT_TRUE(again.has_value()) << again.error();
      Json expected = *first;
      expected["changed"] = false;
      EXPECT_EQ(*again, expected);
      // A mode change only: every file is the one that was there, with its text; no backup entry is made.
      EXPECT_EQ(client_and_marker_files(), before);
      for (const auto& [kind, text] : c.files) EXPECT_EQ(inode_of(path_of(kind)), inodes[kind]);
      EXPECT_FALSE(std::filesystem::exists(store::marker_path(locations, c.client, true)));
      expect_modes(c, checked_key_files(c), 0600, 0644);
    }
  }
}

}  // namespace
}  // namespace quillmark::app
