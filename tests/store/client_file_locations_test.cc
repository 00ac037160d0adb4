/*
 * Checks how ClientLocations become file paths and how effective_locations adjusts them for one
 * client. For the VS Code extension the answer depends on the text of the user settings file, and
 * for Claude Desktop on which folders exist beside the default one. The tests arrange files under
 * the fixture's home, or change its locations member, before asking. Refusals are compared as
 * whole sentences.
 */
#include "store/client_file_locations.h"

#include "store/entry_kind.h"
#include "store/vscode_settings.h"
#include "store_fixture.h"

namespace quillmark::store {
namespace {

class ClientFileLocationsTest : public testing::StoreTest {
 protected:
  std::filesystem::path local() const { return home.path() / ".local/share"; }
  // Writes the file that vscode() then reads, so it has to run first; a second call replaces the
  // text for the next case.
  void set_vscode(const std::string& text) { put(locations.vscode_settings, text); }
  Result<ClientLocations> vscode() const {
    return effective_locations(files, locations, Client::ClaudeVscode);
  }
};

TEST_F(ClientFileLocationsTest, EntryFilePathsFollowTheFixedTable) {
  // Path building takes nothing but the locations, so the fixed root /u need not exist on disk.
  locations = build_locations_under("/u");
  const std::pair<EntryKind, std::string> table[] = {
      {EntryKind::ClaudeSettings, "/u/.claude/settings.json"},
      {EntryKind::ClaudeDesktopConfig, "/u/.local/share/Claude/claude_desktop_config.json"},
      {EntryKind::ClaudeThreepConfig, "/u/.local/share/Claude-3p/claude_desktop_config.json"},
      {EntryKind::ClaudeDesktopProfile,
       "/u/.local/share/Claude-3p/configLibrary/761c488f-5a98-4c98-bac9-8b667c5be40a.json"},
      {EntryKind::ClaudeDesktopMeta, "/u/.local/share/Claude-3p/configLibrary/_meta.json"},
      {EntryKind::ClaudeVscode, "/u/.config/Code/User/settings.json"},
      {EntryKind::CodexConfig, "/u/.codex/config.toml"},
      {EntryKind::CodexAuth, "/u/.codex/auth.json"},
      {EntryKind::CodexCatalog, "/u/.codex/quillmark-models.json"},
  };
  for (const auto& [kind, path] : table) EXPECT_EQ(path_text(entry_file_path(locations, kind)), path);
  // The trailing slash must not be doubled when the file name is joined on, and a moved Claude
  // directory must carry settings.json with it.
  locations.claude_dir = "/cc/";
  EXPECT_EQ(path_text(entry_file_path(locations, EntryKind::ClaudeSettings)), "/cc/settings.json");
}

TEST_F(ClientFileLocationsTest, OtherClientsKeepTheirLocations) {
  // This setting would move the directory for ClaudeVscode, so the equality below shows that these
  // three clients are not affected by it.
  set_vscode(R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":"/cc"}]})");
  for (Client client : {Client::Claude, Client::Codex, Client::CodexDesktop}) {
    EXPECT_EQ(effective_locations(files, locations, client).value(), locations);
  }
}

TEST_F(ClientFileLocationsTest, VscodeConfigDirMovesTheClaudeDirectoryForTheExtensionOnly) {
  // The number, the bare string and the entry with another name come before the match, so the
  // search has to step over them without failing.
  set_vscode(
      R"({"claudeCode.environmentVariables":[1,"x",{"name":"OTHER","value":"/x"},{"name":"CLAUDE_CONFIG_DIR","value":"/cc"}]})");
  auto moved = vscode();
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ(moved->claude_dir, std::filesystem::path("/cc"));
  // Comparing the whole structure proves that nothing but the directory and its origin changed.
  // The origin pairs a label for the source with the value found there.
  auto expected = locations;
  expected.claude_dir = "/cc";
  expected.claude_dir_origin = {"VS Code 的 CLAUDE_CONFIG_DIR", "/cc"};
  EXPECT_EQ(*moved, expected);
}

TEST_F(ClientFileLocationsTest, VscodeSettingsThatLeaveTheDirectoryAlone) {
  // Blank text, a missing or empty list and an empty value all mean that no directory was chosen.
  // The name must match in case and sit in an object's name field, so the bare string and the
  // lower-case name are ignored. Even two leading byte order marks do not spoil an otherwise empty
  // object.
  for (
      const std::string text :
      {"", "  \n", R"({})", R"({"claudeCode.environmentVariables":[]})",
       R"({"claudeCode.environmentVariables":[1,"CLAUDE_CONFIG_DIR",{"name":"claude_config_dir","value":"/x"}]})",
       R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":""}]})",
       "\xEF\xBB\xBF\xEF\xBB\xBF{}"}) {
    set_vscode(text);
    auto found = vscode();
    ASSERT_TRUE(found.has_value()) << text << ": " << found.error();
    EXPECT_EQ(*found, locations) << text;
  }
  // A settings file that does not exist is treated like one that sets nothing.
  std::filesystem::remove(locations.vscode_settings);
  EXPECT_EQ(vscode().value(), locations);
}

TEST_F(ClientFileLocationsTest, VscodeSettingsThatAreRefused) {
  const std::string relative = "VS Code 的 CLAUDE_CONFIG_DIR 必须是绝对路径，不能使用 ~ 或相对路径。";
  const std::string not_string = "VS Code 的 CLAUDE_CONFIG_DIR 必须是字符串。";
  // The doubled backslash makes the sentence show the escape as six visible characters; the
  // sentence itself holds no NUL.
  const std::string holds_nul =
      "VS Code 的 CLAUDE_CONFIG_DIR 的路径中有空字符 "
      "\\u0000，系统只会用到它之前的部分。请改用不含空字符的路径。";
  // Two entries are refused even when both say /a, so the test is on the count and not on a
  // conflict. The raw strings are JSON, where the doubled backslash reads as one: the value is
  // \cc, which is not absolute here. A space before /cc also makes the path relative.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"claudeCode.environmentVariables":{}})", "claudeCode.environmentVariables 必须是数组。"},
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":"/a"},{"name":"CLAUDE_CONFIG_DIR","value":"/a"}]})",
       "VS Code 中有重复的 CLAUDE_CONFIG_DIR，请合并后再导入。"},
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR"}]})", not_string},
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":7}]})", not_string},
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":"~/.claude"}]})", relative},
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":".claude"}]})", relative},
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":"\\cc"}]})", relative},
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":"C:cc"}]})", relative},
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":" /cc"}]})", relative},
      // The system would take the path only up to the NUL.
      {R"({"claudeCode.environmentVariables":[{"name":"CLAUDE_CONFIG_DIR","value":"/cc\u0000x"}]})",
       holds_nul},
      {"[]", "VS Code 用户设置必须是对象，未修改配置。"},
      {"{", "VS Code 用户设置不是有效 JSONC，未修改配置。"},
  };
  for (const auto& [text, sentence] : cases) {
    set_vscode(text);
    auto found = vscode();
    ASSERT_FALSE(found.has_value()) << text;
    EXPECT_EQ(found.error(), sentence) << text;
  }
}

TEST_F(ClientFileLocationsTest, ClaudeDesktopKeepsAnExistingDefaultFolder) {
  // Claude Beta holds a configLibrary and would qualify as a candidate, but an existing default
  // folder wins before others are weighed. The Claude-3p default stands although no such folder
  // was made.
  std::filesystem::create_directories(local() / "Claude");
  std::filesystem::create_directories(local() / "Claude Beta/configLibrary");
  auto found = effective_locations(files, locations, Client::ClaudeDesktop);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->claude_desktop_dir, join_path(local(), "Claude"));
  EXPECT_EQ(found->claude_threep_dir, join_path(local(), "Claude-3p"));
}

TEST_F(ClientFileLocationsTest, ClaudeDesktopFindsTheOneCandidateFolder) {
  // Only Claude Nightly qualifies for the desktop directory: claude-x differs in case, Claude X is
  // empty, and Claude Dir has a directory where the config file should be. Claude-3p-old is
  // matched separately, for claude_threep_dir.
  put(local() / "Claude Nightly/claude_desktop_config.json", "{}");
  std::filesystem::create_directories(local() / "claude-x/configLibrary");
  std::filesystem::create_directories(local() / "Claude X");
  std::filesystem::create_directories(local() / "Claude Dir/claude_desktop_config.json");
  std::filesystem::create_directories(local() / "Claude-3p-old/configLibrary");
  auto found = effective_locations(files, locations, Client::ClaudeDesktop);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->claude_desktop_dir, join_path(local(), "Claude Nightly"));
  EXPECT_EQ(found->claude_threep_dir, join_path(local(), "Claude-3p-old"));

  // With a second qualifying folder there is no single answer, so the call fails and does not pick
  // one.
  std::filesystem::create_directories(local() / "Claude Beta/configLibrary");
  EXPECT_EQ(effective_locations(files, locations, Client::ClaudeDesktop).error(),
            "检测到多个 Claude 桌面配置目录，无法确定正在使用的安装。请先确认客户端数据目录。");
}

TEST_F(ClientFileLocationsTest, ClaudeDesktopWithoutCandidatesAnswersTheDefaultsAndNeedsAParent) {
  auto found = effective_locations(files, locations, Client::ClaudeDesktop);
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, locations);
  // A bare name has no parent path, which leaves no folder in which to look for candidates.
  locations.claude_desktop_dir = "Claude";
  EXPECT_EQ(effective_locations(files, locations, Client::ClaudeDesktop).error(), "Claude 数据目录无效。");
}

}  // namespace
}  // namespace quillmark::store
