// The station key never lands in a file others may read: from the usual 0644 or an open 0666, every entry
// point's import leaves each file that holds the key owner-only and every other file with its mode, and
// the restore that puts the earlier texts back leaves the key files owner-only.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

class ImportModes : public testing::ImportTest {};

TEST_F(ImportModes, EveryEntryPointLeavesTheKeyOwnerOnlyAndTheRestoreKeepsItSo) {
  for (const ClientFiles& c : client_files_before()) {
    for (const mode_t mode : {0644, 0666}) {
      SCOPED_TRACE(std::string(client_id(c.client)) + " from " + (mode == 0644 ? "0644" : "0666"));
      std::filesystem::remove_all(home.path());
      std::filesystem::create_directories(home.path());
      for (const auto& [kind, text] : c.files) {
        put(path_of(kind), text);
        ASSERT_EQ(::chmod(path_of(kind).c_str(), mode), 0);
      }
      const auto before = client_files();

      auto imported = import(testing::golden_selection(c.client));
      ASSERT_TRUE(imported.has_value()) << imported.error();
      std::set<EntryKind> key_files;
      for (const auto& [kind, text] : c.files) {
        const std::string written = text_of(path_of(kind)).value_or("");
        ASSERT_NE(written, text) << store::entry_kind_name(kind);
        if (written.find(testing::kGoldenKey) != std::string::npos) key_files.insert(kind);
        EXPECT_EQ(mode_of(path_of(kind)), key_files.contains(kind) ? 0600u : mode)
            << store::entry_kind_name(kind);
      }
      // The client's main file holds the key, and so does settings.json for the VS Code extension.
      EXPECT_TRUE(key_files.contains(store::main_entry_kind(c.client)));
      EXPECT_EQ(key_files.size(), c.client == Client::ClaudeVscode ? 2u : 1u);

      auto restored = restore(c.client);
      ASSERT_TRUE(restored.has_value()) << restored.error();
      EXPECT_EQ(client_files(), before);
      for (const auto& [kind, text] : c.files) {
        EXPECT_EQ(mode_of(path_of(kind)), key_files.contains(kind) ? 0600u : mode)
            << store::entry_kind_name(kind);
      }
    }
  }
}

}  // namespace
}  // namespace quillmark::app
