// A client folder has one form, however it is written: through a folder that does not exist and back, with
// "." or with "sub/..", by a location variable or by the VS Code setting for the extension, the import reads
// and writes the files of the folder it names. Their own keys stay, no folder is made on the way, no pending
// marker is left, and the restore puts every byte back.
#include <gtest/gtest.h>

#include <functional>

#include "app/client_locations.h"
#include "app/import_fixture.h"
#include "formats/toml/toml_reader.h"
#include "formats/toml/toml_value.h"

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

// A location written so that the system, walking it, and a program that first takes its dot segments away
// may reach different folders. The home holds a link "link" to "far/away", a plain folder "plain", and
// "far/away/sub" and "far/away/.codex/sub"; "~" below stands for the home.
struct WrittenLocation {
  const char* name;
  Client client;
  // The variables, "HOME" standing for the profile folder, each value with "~" for the home.
  std::map<std::string, std::string> variables;
  // The extension's CLAUDE_CONFIG_DIR in the VS Code settings, or nothing when empty.
  std::string_view vscode_setting;
  // Refused: what the sentence names and why. Imported: nothing, and `walked` is the client's main file as
  // the system reaches it through the written location, relative to the home.
  const char* names;
  enum { Imports, LinkClimbed, NotUtf8, HoldsNul } outcome;
  const char* walked;
};

std::vector<WrittenLocation> written_locations() {
  using enum Client;
  using Variables = std::map<std::string, std::string>;
  const auto refused = [](const char* name, Client client, Variables variables, const char* names,
                          auto outcome, std::string_view vscode_setting = {}) {
    return WrittenLocation{name, client, std::move(variables), vscode_setting, names, outcome, nullptr};
  };
  const auto imports = [](const char* name, Client client, Variables variables, const char* walked,
                          std::string_view vscode_setting = {}) {
    return WrittenLocation{
        name, client, std::move(variables), vscode_setting, nullptr, WrittenLocation::Imports, walked};
  };
  constexpr auto climbed = WrittenLocation::LinkClimbed;
  constexpr auto not_utf8 = WrittenLocation::NotUtf8;
  constexpr auto holds_nul = WrittenLocation::HoldsNul;
  const char* setting = "VS Code 的 CLAUDE_CONFIG_DIR";
  return {
      // ".." after the link: the system climbs out of far/away, to far.
      refused("CLAUDE_CONFIG_DIR", Claude, {{"CLAUDE_CONFIG_DIR", "~/link/../.claude"}}, "CLAUDE_CONFIG_DIR",
              climbed),
      refused("CODEX_HOME", Codex, {{"CODEX_HOME", "~/link/../.codex"}}, "CODEX_HOME", climbed),
      refused("CODEX_HOME, the link climbed out of after a plain folder", CodexDesktop,
              {{"CODEX_HOME", "~/link/sub/.././../.codex"}}, "CODEX_HOME", climbed),
      refused("LOCALAPPDATA", ClaudeDesktop, {{"LOCALAPPDATA", "~/link/../share"}}, "LOCALAPPDATA", climbed),
      refused("XDG_DATA_HOME", ClaudeDesktop, {{"XDG_DATA_HOME", "~/link/../share"}}, "XDG_DATA_HOME",
              climbed),
      refused("APPDATA", ClaudeVscode, {{"APPDATA", "~/link/../config"}}, "APPDATA", climbed),
      refused("XDG_CONFIG_HOME", ClaudeVscode, {{"XDG_CONFIG_HOME", "~/link/../config"}}, "XDG_CONFIG_HOME",
              climbed),
      refused("the VS Code setting", ClaudeVscode, {}, setting, climbed, "~/link/../.claude"),
      refused("the VS Code setting over a plain CLAUDE_CONFIG_DIR", ClaudeVscode,
              {{"CLAUDE_CONFIG_DIR", "~/.claude"}}, setting, climbed, "~/link/sub/../.."),
      refused("the profile folder", Codex, {{"HOME", "~/link/.."}}, "用户目录", climbed),
      // Codex names its catalogue in TOML text, which is UTF-8.
      refused("CODEX_HOME not UTF-8", Codex, {{"CODEX_HOME", "~/bad\xffname/.codex"}}, "CODEX_HOME",
              not_utf8),
      refused("the profile folder not UTF-8", CodexDesktop, {{"HOME", "~/bad\xffname"}}, "用户目录",
              not_utf8),
      // The system would make and use the folder "ccdir", cut at the NUL.
      refused("the VS Code setting holding a NUL", ClaudeVscode, {}, setting, holds_nul,
              std::string_view("~/ccdir\0junk", 12)),
      // Both ways of reading these reach the same folder.
      imports("a link with no .. after it", Codex, {{"CODEX_HOME", "~/link/.codex"}},
              "far/away/.codex/config.toml"),
      imports(".. after a plain folder", Codex, {{"CODEX_HOME", "~/plain/../.codex"}}, ".codex/config.toml"),
      imports(".. after a plain folder below the link", Codex, {{"CODEX_HOME", "~/link/.codex/sub/.."}},
              "far/away/.codex/config.toml"),
      imports("a UTF-8 folder name that is not ASCII", CodexDesktop, {{"CODEX_HOME", "~/配置/.codex"}},
              "配置/.codex/config.toml"),
      imports("a profile folder not UTF-8 under a UTF-8 CODEX_HOME", Codex,
              {{"HOME", "~/bad\xffname"}, {"CODEX_HOME", "~/.codex"}}, ".codex/config.toml"),
      imports("the link as the VS Code settings' folder", ClaudeVscode, {{"APPDATA", "~/link"}},
              "far/away/Code/User/settings.json", "~/plain/../.claude"),
  };
}

class WrittenLocations : public testing::ImportTest {
 protected:
  std::string under_home(std::string written) const {
    if (written.starts_with("~")) written.replace(0, 1, home.path().string());
    return written;
  }

  // The sentence the case is refused with.
  std::string refusal(const WrittenLocation& c) const {
    if (c.outcome == WrittenLocation::LinkClimbed)
      return std::string(c.names) + " 的路径中有 .. 跟在符号链接 " + path_text(home.path() / "link") +
             " 之后，不同客户端会把它当作不同的目录。请改用不含 .. 的路径。";
    if (c.outcome == WrittenLocation::HoldsNul)
      return std::string(c.names) +
             " 的路径中有空字符 \\u0000，系统只会用到它之前的部分。请改用不含空字符的路径。";
    if (std::string_view(c.names) == "用户目录")
      return "用户目录的路径不是有效的 UTF-8 文本，Codex 的配置无法写下它。请将 CODEX_HOME 设为只含 UTF-8 "
             "字符的路径。";
    return std::string(c.names) +
           " 的路径不是有效的 UTF-8 文本，Codex 的配置无法写下它。请改用只含 UTF-8 字符的路径。";
  }

  // A fresh home as the table describes it, with the client's own files where the system finds them
  // through the link climbed out of ("far") and where the one forms name them.
  void lay_out(const WrittenLocation& c) {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path() / "far/away/sub");
    std::filesystem::create_directories(home.path() / "far/away/.codex/sub");
    std::filesystem::create_directories(home.path() / "plain");
    std::filesystem::create_directories(home.path() / "bad\xffname/.codex");
    std::filesystem::create_symlink(home.path() / "far/away", home.path() / "link");
    for (const char* folder : {"far/", "bad\xffname/", ""}) {
      put(home.path() / folder / ".claude/settings.json", "{\"mine\": 1}\n");
      put(home.path() / folder / ".codex/config.toml", "mine = 1\n");
    }
    put(home.path() / "far/share/Claude/claude_desktop_config.json", "{\"mine\": 1}\n");
    put(home.path() / "far/config/Code/User/settings.json", "{\"mine\": 1}\n");
    if (!c.vscode_setting.empty()) {
      const auto roaming = c.variables.contains("APPDATA") ? under_home(c.variables.at("APPDATA"))
                                                           : home.path().string() + "/.config";
      Json entry =
          Json::object({{"name", "CLAUDE_CONFIG_DIR"}, {"value", under_home(std::string(c.vscode_setting))}});
      put(roaming + "/Code/User/settings.json",
          Json::object({{"claudeCode.environmentVariables", Json::array({entry})}}).dump());
    }
  }

  // The catalogue that the Codex configuration at `config` names.
  static std::optional<std::filesystem::path> named_catalog(const std::filesystem::path& config) {
    auto text = text_of(config);
    if (!text) return std::nullopt;
    auto document = formats::toml::parse_toml(*text);
    if (!document) return std::nullopt;
    const auto* item = document->root().find("model_catalog_json");
    if (item == nullptr || item->node.value() == nullptr) return std::nullopt;
    return std::filesystem::path(formats::toml::decode_string(item->node.value()->raw));
  }

  void import_through(const WrittenLocation& c) {
    lay_out(c);
    testing::FakeEnvironment environment;
    environment.profile = home.path();
    for (const auto& [name, value] : c.variables) {
      if (name == "HOME") {
        environment.profile = under_home(value);
      } else {
        environment.variables[name] = under_home(value);
      }
    }
    auto found = discover_client_locations(environment);
    ASSERT_TRUE(found.has_value()) << found.error();
    AppState written_state(fakes.with(), *found);
    const auto before = everything();

    const testing::Selection selection = testing::golden_selection(c.client);
    auto imported = import(written_state, selection);
    if (c.outcome != WrittenLocation::Imports) {
      ASSERT_FALSE(imported.has_value()) << imported->dump();
      EXPECT_EQ(imported.error(), refusal(c));
      // No new client folder, no marker, no backup, no lock file: nothing at all.
      EXPECT_EQ(everything(), before);
      auto id = discover(written_state, selection);
      ASSERT_TRUE(id.has_value()) << id.error();
      auto previewed = preview_config(written_state, runtime, input_for(selection, *id));
      ASSERT_FALSE(previewed.has_value()) << previewed->dump();
      EXPECT_EQ(previewed.error(), refusal(c));
      // The page shows the client blocked by the same sentence before anything is tried.
      auto status = app_status(written_state, runtime);
      ASSERT_TRUE(status.has_value()) << status.error();
      for (const Json& client : (*status)["clients"]) {
        if (client["client"] == client_id(c.client)) {
          EXPECT_EQ(client["compatibility"]["blocked"], refusal(c));
        }
      }
      EXPECT_EQ(everything(), before);
      return;
    }
    ASSERT_TRUE(imported.has_value()) << imported.error();
    // The file the import wrote is the one the system reaches through the location as written.
    const auto walked = home.path() / c.walked;
    const auto main_file = store::entry_file_path(*found, store::main_entry_kind(c.client));
    EXPECT_EQ((*imported)["configPath"], path_text(main_file));
    ASSERT_TRUE(std::filesystem::exists(walked));
    EXPECT_TRUE(std::filesystem::equivalent(walked, main_file));
    EXPECT_NE(text_of(walked)->find(station.base_url()), std::string::npos);
    if (is_codex_client(c.client)) {
      const auto catalog = named_catalog(walked);
      ASSERT_TRUE(catalog.has_value());
      EXPECT_TRUE(std::filesystem::equivalent(*catalog, walked.parent_path() / "quillmark-models.json"))
          << catalog->native();
    }
  }
};

// A location in which ".." follows a linked folder names two folders, one for a client that walks it and
// one for a client that takes the dot segments away first; a Codex folder whose name is not UTF-8 cannot be
// written into Codex's configuration; a folder named with a NUL is cut there by the system. Each is refused,
// by the preview as by the import, with a sentence that names the variable or setting, and nothing is read
// for writing or written. A link with no ".." after it, ".." after a plain folder and a folder name in UTF-8
// still import, into the file the client reads.
TEST_F(WrittenLocations, ALocationThatNamesTwoFoldersOrNoTextIsRefusedBeforeAnyWrite) {
  for (const WrittenLocation& c : written_locations()) {
    SCOPED_TRACE(c.name);
    import_through(c);
  }
}

class SharedFiles;

// Two files of one import that the system reaches as one file: how the home makes them one, the file the
// sentence names and, for two names of one file, the other name.
struct SharedFile {
  const char* name;
  Client client;
  std::function<void(SharedFiles&)> lay_out;
  EntryKind named;
  std::optional<EntryKind> other_name = std::nullopt;
};

class SharedFiles : public testing::ImportTest {
 protected:
  static std::vector<SharedFile> cases() {
    using enum EntryKind;
    // The VS Code settings naming, for the extension, `folder(home)` as its Claude folder; "code" in the home
    // is a link to VS Code's folder.
    const auto naming = [](std::function<std::string(const std::filesystem::path&)> folder) {
      return [folder](SharedFiles& t) {
        const auto home = t.home.path();
        put(home / ".claude/settings.json", "{\"mine\": 1}\n");
        put(t.path_of(ClaudeVscode), vscode_naming(folder(home)));
        std::filesystem::create_directory_symlink(home / ".config/Code", home / "code");
      };
    };
    // The first file, and the second as another name of it.
    const auto hard_link = [](EntryKind first, EntryKind second) {
      return [=](SharedFiles& t) {
        put(t.path_of(first), "{\"mine\": 1}\n");
        std::filesystem::create_directories(t.path_of(second).parent_path());
        std::filesystem::create_hard_link(t.path_of(first), t.path_of(second));
      };
    };
    return {
        {"the VS Code setting names VS Code's own folder", Client::ClaudeVscode,
         naming([](const auto& home) { return (home / ".config/Code/User").string(); }), ClaudeVscode},
        {"the same, spelled with a dot and a separator at the end", Client::ClaudeVscode,
         naming([](const auto& home) { return (home / ".config/Code/./User/").string(); }), ClaudeVscode},
        {"the same, through a linked folder", Client::ClaudeVscode,
         naming([](const auto& home) { return (home / "code/User").string(); }), ClaudeVscode},
        {"Claude Code's settings another name of VS Code's", Client::ClaudeVscode,
         hard_link(ClaudeVscode, ClaudeSettings), ClaudeVscode, ClaudeSettings},
        {"Claude Desktop's two configurations one file", Client::ClaudeDesktop,
         hard_link(ClaudeDesktopConfig, ClaudeThreepConfig), ClaudeDesktopConfig, ClaudeThreepConfig},
    };
  }
};

// Two files of one import that are one file cannot take the two texts the import plans for them: the
// preview blocks with a sentence naming the file, and the import refuses with it before it takes the lock,
// so that no file, marker, backup or lock is left, and two names of one file stay one file.
TEST_F(SharedFiles, TwoFilesOfOneImportThatAreOneFileAreRefusedBeforeAnyWrite) {
  for (const SharedFile& c : cases()) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    c.lay_out(*this);
    const auto before = everything();
    const std::string sentence = "本次导入的两个配置文件实为同一个文件 " + path_text(path_of(c.named)) +
                                 "，无法分别写入，未修改配置。";

    const testing::Selection selection = testing::golden_selection(c.client);
    auto id = discover(selection);
    ASSERT_TRUE(id.has_value()) << id.error();
    auto previewed = preview_config(state, runtime, input_for(selection, *id));
    ASSERT_TRUE(previewed.has_value()) << previewed.error();
    EXPECT_EQ((*previewed)["blocked"], sentence);

    auto imported = import(selection);
    ASSERT_FALSE(imported.has_value()) << imported->dump();
    EXPECT_EQ(imported.error(), sentence);
    EXPECT_EQ(everything(), before);
    if (c.other_name) {
      EXPECT_TRUE(std::filesystem::equivalent(path_of(c.named), path_of(*c.other_name)));
    }
  }
}

// After a claude-vscode import, what becomes of the VS Code settings or of where they are found, and what
// the restore then does.
struct AfterVscodeImport {
  const char* name;
  const char* claude_folder;  // the extension's Claude folder named in the VS Code settings, or the default
  enum { Broken, NamingAnotherFolder, BrokenInAnotherFolder } change;
  bool restores;
};

class VscodeRestore : public testing::ImportTest {
 protected:
  // The text with a comma where no value may follow it.
  static std::string with_stray_comma(std::string text) { return text.insert(text.find('{') + 1, ","); }
};

// A restore puts the VS Code settings back, so it must not need to read them: while they do not parse, the
// Claude folder is the one the manifest recorded, and both files come back byte for byte. Settings that can
// be read still decide, and so does where they are found: a manifest that disagrees is refused.
TEST_F(VscodeRestore, SettingsThatDoNotParseAreRestoredWithTheRecordedFolders) {
  using enum EntryKind;
  const std::string dir_changed = "客户端配置目录已改变，自动恢复已停止。请切回原目录后恢复。";
  const AfterVscodeImport cases[] = {
      {"the default Claude folder, the settings broken", nullptr, AfterVscodeImport::Broken, true},
      {"the folder the settings named, the settings broken", "cc", AfterVscodeImport::Broken, true},
      {"the settings readable and naming another folder", "cc", AfterVscodeImport::NamingAnotherFolder,
       false},
      {"the settings broken and found in another folder", "cc", AfterVscodeImport::BrokenInAnotherFolder,
       false},
  };
  for (const AfterVscodeImport& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    put(path_of(ClaudeSettings), "{\"mine\": 1}\n");
    put(home.path() / "cc/settings.json", "{\"mine\": 2}\n");
    put(path_of(ClaudeVscode),
        c.claude_folder ? vscode_naming((home.path() / c.claude_folder).string()) : "{\n  // mine\n}\n");
    const auto before = client_files();
    auto imported = import(testing::golden_selection(Client::ClaudeVscode));
    ASSERT_TRUE(imported.has_value()) << imported.error();

    ClientLocations found_at = locations;
    if (c.change == AfterVscodeImport::NamingAnotherFolder) {
      put(path_of(ClaudeVscode), vscode_naming((home.path() / "other").string()));
    } else {
      const std::string broken = with_stray_comma(*text_of(path_of(ClaudeVscode)));
      if (c.change == AfterVscodeImport::BrokenInAnotherFolder)
        found_at.vscode_settings = home.path() / "elsewhere/Code/User/settings.json";
      put(found_at.vscode_settings, broken);
    }
    AppState on(fakes.with(), found_at);
    const Json point = restore_point(on, Client::ClaudeVscode);

    if (!c.restores) {
      EXPECT_EQ(point["available"], false);
      EXPECT_EQ(point["error"], dir_changed);
      const auto kept = everything();
      auto refused = restore_config(on, Client::ClaudeVscode, std::string(64, '0'), true);
      ASSERT_FALSE(refused.has_value()) << refused->dump();
      EXPECT_EQ(refused.error(), dir_changed);
      EXPECT_EQ(everything(), kept);
      continue;
    }
    ASSERT_EQ(point["available"], true) << point.dump();
    ASSERT_EQ(point["files"].size(), 2u);
    EXPECT_EQ(point["files"][0]["modifiedSinceImport"], false);
    EXPECT_EQ(point["files"][1]["modifiedSinceImport"], true);
    auto plain = restore(on, Client::ClaudeVscode);
    ASSERT_FALSE(plain.has_value()) << plain->dump();
    EXPECT_EQ(plain.error(), "导入后的配置有新改动。请确认备份当前配置后再恢复。");
    auto restored = restore(on, Client::ClaudeVscode, true);
    ASSERT_TRUE(restored.has_value()) << restored.error();
    EXPECT_EQ(client_files(), before);
    EXPECT_FALSE(store::has_restore_marker(files, locations, Client::ClaudeVscode));
  }
}

}  // namespace
}  // namespace quillmark::app
