/*
 * Checks how the client folders are worked out from the profile folder and the environment, and
 * the path helpers behind it. A table runs discover_client_locations over sets of variables and
 * compares either the resulting folders or the one sentence of the refusal. Further tests cover
 * the profile folder itself, join_path, without_dot_segments and path_text. The folders named here
 * need not exist: dot segments are resolved on the text alone.
 */
#include "app/client_locations.h"

#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace quillmark::app {
namespace {

using testing::FakeEnvironment;

// One row of the table: either the four folders are set and `error` is null, or `error` is set and
// the folders are null.
struct LocationCase {
  const char* name;
  std::map<std::string, std::string> variables;
  // Expected fields, or the sentence.
  const char* claude_dir;
  const char* codex_dir;
  const char* claude_desktop_dir;
  const char* vscode_settings;
  const char* error;
};

TEST(ClientLocations, FromTableOfEnvironments) {
  // A relative CLAUDE_CONFIG_DIR, CODEX_HOME, LOCALAPPDATA or APPDATA is refused, while a relative
  // XDG folder falls back to its default. With several bad ones the order of checking decides:
  // CODEX_HOME is named before APPDATA, although the map holds APPDATA first.
  const LocationCase cases[] = {
      {"defaults",
       {},
       "/home/u/.claude",
       "/home/u/.codex",
       "/home/u/.local/share/Claude",
       "/home/u/.config/Code/User/settings.json",
       nullptr},
      {"empty variables count as unset",
       {{"CLAUDE_CONFIG_DIR", ""}, {"CODEX_HOME", ""}, {"LOCALAPPDATA", ""}, {"APPDATA", ""}},
       "/home/u/.claude",
       "/home/u/.codex",
       "/home/u/.local/share/Claude",
       "/home/u/.config/Code/User/settings.json",
       nullptr},
      {"trailing separator kept",
       {{"CLAUDE_CONFIG_DIR", "/d/claude/"}, {"LOCALAPPDATA", "/l/"}},
       "/d/claude/",
       "/home/u/.codex",
       "/l/Claude",
       "/home/u/.config/Code/User/settings.json",
       nullptr},
      {"overrides used without their dot segments",
       {{"CODEX_HOME", "/x/../codex"}, {"APPDATA", "/roam"}},
       "/home/u/.claude",
       "/codex",
       "/home/u/.local/share/Claude",
       "/roam/Code/User/settings.json",
       nullptr},
      {"every folder in one form, also through a missing folder",
       {{"CLAUDE_CONFIG_DIR", "/c/missing/../claude/."},
        {"APPDATA", "/missing/..//roam/./"},
        {"XDG_DATA_HOME", "/xdg/sub/../data"}},
       "/c/claude",
       "/home/u/.codex",
       "/xdg/data/Claude",
       "/roam/Code/User/settings.json",
       nullptr},
      {"XDG folders stand in for the application-data defaults",
       {{"XDG_DATA_HOME", "/xdg/data"}, {"XDG_CONFIG_HOME", "/xdg/config"}},
       "/home/u/.claude",
       "/home/u/.codex",
       "/xdg/data/Claude",
       "/xdg/config/Code/User/settings.json",
       nullptr},
      {"a relative XDG folder is ignored",
       {{"XDG_DATA_HOME", "data"}},
       "/home/u/.claude",
       "/home/u/.codex",
       "/home/u/.local/share/Claude",
       "/home/u/.config/Code/User/settings.json",
       nullptr},
      {"relative CLAUDE_CONFIG_DIR",
       {{"CLAUDE_CONFIG_DIR", "config"}},
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       "CLAUDE_CONFIG_DIR 必须是绝对路径。"},
      {"LOCALAPPDATA reported after good earlier ones",
       {{"CLAUDE_CONFIG_DIR", "/c"}, {"CODEX_HOME", "/x"}, {"LOCALAPPDATA", "AppData"}},
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       "LOCALAPPDATA 必须是绝对路径。"},
      {"only the first bad variable is reported",
       {{"APPDATA", "r"}, {"CODEX_HOME", "x"}},
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       "CODEX_HOME 必须是绝对路径。"},
      {"relative APPDATA",
       {{"APPDATA", "./r"}},
       nullptr,
       nullptr,
       nullptr,
       nullptr,
       "APPDATA 必须是绝对路径。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so no variable of an earlier row is left over.
    FakeEnvironment environment;
    environment.profile = "/home/u";
    environment.variables = c.variables;
    auto found = discover_client_locations(environment);
    if (c.error != nullptr) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error(), c.error);
      // The folder fields are null in such a row and must not reach the comparisons below.
      continue;
    }
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->home, "/home/u");
    // Compared as native text because path equality goes element by element: "/l//Claude" would
    // equal "/l/Claude", and a doubled separator would go unseen.
    EXPECT_EQ(found->claude_dir.native(), c.claude_dir);
    EXPECT_EQ(found->codex_dir.native(), c.codex_dir);
    EXPECT_EQ(found->claude_desktop_dir.native(), c.claude_desktop_dir);
    // The third-party folder follows the desktop folder wherever that goes: "/l/Claude" gives
    // "/l/Claude-3p".
    EXPECT_EQ(found->claude_threep_dir.native(), std::string(c.claude_desktop_dir) + "-3p");
    EXPECT_EQ(found->vscode_settings.native(), c.vscode_settings);
    // Stays under the profile folder in each row; none of the variables moves it.
    EXPECT_EQ(found->data_dir.native(), "/home/u/.quillmark");
    EXPECT_FALSE(found->sandbox);
  }
}

TEST(ClientLocations, TheProfileFolderInOneForm) {
  FakeEnvironment environment;
  environment.profile = "/home/missing/../u";
  auto found = discover_client_locations(environment);
  ASSERT_TRUE(found.has_value()) << found.error();
  // Each folder below it remembers the profile folder as it was written.
  auto expected = build_locations_under("/home/u");
  for (FolderOrigin* origin : {&expected.claude_dir_origin, &expected.codex_dir_origin,
                               &expected.desktop_dirs_origin, &expected.vscode_settings_origin})
    origin->written = "/home/missing/../u";
  // Compares the whole struct, so a folder that kept the "missing/.." form would fail here even
  // though it names the same place.
  EXPECT_EQ(*found, expected);
}

TEST(ClientLocations, NoProfileFolder) {
  // No profile is set, and without one there is nothing to build the defaults on, so the answer is
  // a sentence.
  FakeEnvironment environment;
  auto found = discover_client_locations(environment);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "无法找到用户目录，配置尚未写入。");
}

TEST(ClientLocations, JoinKeepsRelativeSlashesAndOneSeparator) {
  // The slash inside the relative part stays as written, and one separator goes between the parts
  // only where the base does not end in one already.
  EXPECT_EQ(join_path("/h", "AppData/Local").native(), "/h/AppData/Local");
  EXPECT_EQ(join_path("/h/", "x").native(), "/h/x");
  EXPECT_EQ(join_path("/", "x").native(), "/x");
}

TEST(ClientLocations, DotSegmentsTakenAway) {
  // In "/h/./a/b/../../.codex" the "." is dropped and the two ".." take away "b" and "a", which
  // leaves "/h/.codex". At the root ".." has nothing to take away and vanishes; in a relative path
  // it stays, as in "../b". Names that merely start with dots are kept. A trailing slash survives
  // only where one was written: "missing/.." ends without one, unlike with lexically_normal, which
  // would leave "/h/.claude/".
  const std::pair<const char*, const char*> cases[] = {
      {"/h/.claude/missing/..", "/h/.claude"},
      {"/h/missing/../.claude", "/h/.claude"},
      {"/h/.claude/./", "/h/.claude/"},
      {"/h/.claude/sub/../", "/h/.claude/"},
      {"/h/./a/b/../../.codex", "/h/.codex"},
      {"/h//a///b", "/h/a/b"},
      {"/h/a/", "/h/a/"},
      {"/h/..a/...", "/h/..a/..."},
      {"/..", "/"},
      {"/../h/..", "/"},
      {"/", "/"},
      {"a/../../b", "../b"},
      {"./a/..", "."},
      {"", ""},
  };
  for (const auto& [written, expected] : cases) {
    EXPECT_EQ(without_dot_segments(written).native(), expected) << written;
  }
}

TEST(ClientLocations, PathTextReplacesInvalidBytes) {
  // The lone byte 0xFF can never occur in UTF-8 and becomes U+FFFD, written here as its three
  // bytes. The literals are split so that "b" is not read as part of the hex escape.
  EXPECT_EQ(path_text(std::filesystem::path("/a/\xff"
                                            "b")),
            "/a/\xEF\xBF\xBD"
            "b");
  // Valid multi-byte text passes through unchanged.
  EXPECT_EQ(path_text(std::filesystem::path("/a/配置")), "/a/配置");
}

}  // namespace
}  // namespace quillmark::app
