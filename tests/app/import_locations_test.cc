// A client folder has one form, however it is written: through a folder that does not exist and back, with
// "." or with "sub/..", by a location variable or by the VS Code setting for the extension, the import reads
// and writes the files of the folder it names. Their own keys stay, no folder is made on the way, no pending
// marker is left, and the restore puts every byte back.
#include <gtest/gtest.h>

#include <functional>

#include "app/client_locations.h"
#include "app/import_fixture.h"

namespace quillmark::app {
namespace {

using store::EntryKind;

// One way of naming a client folder, the client that uses it, and the files it holds before the import, each
// with something of its own that the import keeps (the word "mine"). `folder` lies below the home.
struct NamedFolder {
  const char* name;
  const char* variable;  // nothing: the VS Code setting names the folder
  const char* folder;
  Client client;
  std::vector<std::pair<EntryKind, std::string>> files;
};

// The VS Code settings that name `claude_dir` for the extension.
std::string vscode_naming(const std::string& claude_dir) {
  Json entry = Json::object({{"name", "CLAUDE_CONFIG_DIR"}, {"value", claude_dir}});
  return Json::object({{"claudeCode.environmentVariables", Json::array({entry})}, {"mine", 1}}).dump() + "\n";
}

std::vector<NamedFolder> named_folders() {
  const std::pair<EntryKind, std::string> settings = {EntryKind::ClaudeSettings, "{\"mine\": 1}\n"};
  return {
      {"CLAUDE_CONFIG_DIR", "CLAUDE_CONFIG_DIR", ".claude", Client::Claude, {settings}},
      {"CODEX_HOME", "CODEX_HOME", ".codex", Client::Codex, {{EntryKind::CodexConfig, "mine = 1\n"}}},
      {"LOCALAPPDATA",
       "LOCALAPPDATA",
       ".local/share",
       Client::ClaudeDesktop,
       {{EntryKind::ClaudeDesktopProfile, "{\"mine\": 1}\n"},
        {EntryKind::ClaudeDesktopMeta, "{\"entries\": [], \"mine\": 1}\n"},
        {EntryKind::ClaudeThreepConfig, "{\"mine\": 1}\n"},
        {EntryKind::ClaudeDesktopConfig, "{\"mine\": 2}\n"}}},
      {"APPDATA",
       "APPDATA",
       ".config",
       Client::ClaudeVscode,
       {settings, {EntryKind::ClaudeVscode, "{\n  // mine\n  \"editor.tabSize\": 2\n}\n"}}},
      // The VS Code settings themselves are added with the spelled folder in them.
      {"the VS Code setting", nullptr, ".claude", Client::ClaudeVscode, {settings}},
  };
}

struct Spelling {
  const char* name;
  std::function<std::string(const std::filesystem::path& folder)> spell;
};

const Spelling kSpellings[] = {
    {"through a missing folder", [](const auto& folder) { return folder.string() + "/missing/.."; }},
    {"through a missing folder on the way",
     [](const auto& folder) {
       return folder.parent_path().string() + "/missing/../" + folder.filename().string();
     }},
    {"with a dot", [](const auto& folder) { return folder.string() + "/./"; }},
    {"into a sub folder and back", [](const auto& folder) { return folder.string() + "/sub/../"; }},
};

class ImportLocations : public testing::ImportTest {
 protected:
  // True when something named "missing" or "sub" lies below the home.
  bool made_a_folder_on_the_way() const {
    for (const auto& name : all_files()) {
      const auto leaf = std::filesystem::path(name).filename();
      if (leaf == "missing" || leaf == "sub") return true;
    }
    return false;
  }

  // In a fresh home: the folder written as `spelling` says, an import through it and the restore.
  void import_and_restore(const NamedFolder& named, const Spelling& spelling) {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    const std::string spelled = spelling.spell(home.path() / named.folder);
    auto texts = named.files;
    if (named.variable == nullptr) texts.emplace_back(EntryKind::ClaudeVscode, vscode_naming(spelled));
    for (const auto& [kind, text] : texts) put(path_of(kind), text);
    const auto before = client_files();

    testing::FakeEnvironment environment;
    environment.profile = home.path();
    if (named.variable != nullptr) environment.variables = {{named.variable, spelled}};
    auto found = discover_client_locations(environment);
    ASSERT_TRUE(found.has_value()) << found.error();
    AppState spelled_state(fakes.with(), *found);

    auto imported = import(spelled_state, testing::golden_selection(named.client));
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_EQ((*imported)["configPath"], path_text(path_of(store::main_entry_kind(named.client))));
    for (const auto& [kind, text] : texts) {
      const std::string written = text_of(path_of(kind)).value_or("");
      EXPECT_NE(written, text) << store::entry_kind_name(kind);
      EXPECT_NE(written.find("mine"), std::string::npos) << store::entry_kind_name(kind);
    }
    EXPECT_FALSE(made_a_folder_on_the_way());
    EXPECT_FALSE(store::has_pending_marker(files, *found, named.client));

    auto restored = restore(spelled_state, named.client);
    ASSERT_TRUE(restored.has_value()) << restored.error();
    EXPECT_EQ(client_files(), before);
    EXPECT_FALSE(made_a_folder_on_the_way());
  }
};

TEST_F(ImportLocations, EverySpellingOfAFolderImportsAndRestoresTheFilesItNames) {
  for (const NamedFolder& named : named_folders()) {
    for (const Spelling& spelling : kSpellings) {
      SCOPED_TRACE(std::string(named.name) + ", " + spelling.name);
      import_and_restore(named, spelling);
    }
  }
}

}  // namespace
}  // namespace quillmark::app
