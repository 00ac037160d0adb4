/*
 * Checks the values the shell starts from and the folder it prepares for its web profile. The
 * early tests compare plain results: the built context, parsed versions, the runtime check and the
 * folder chosen from a fake environment. The last test changes modes on real files in a temporary
 * directory, and its steps build on each other, each relying on the modes the one before left
 * behind.
 */
#include "shell/app_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fake_environment.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"

namespace quillmark::shell {
// Has to stay outside the unnamed namespace below: declared in there it would be a different
// function with internal linkage, and the calls would find no definition.
const EmbeddedPage& probe_page();
}

namespace quillmark::shell {
namespace {

TEST(AppContext, IdentityAndWindow) {
  auto context = build_app_context(probe_page());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->product_name, "quillmark");
  EXPECT_EQ(context->identifier, "win.quillmark.connect");
  EXPECT_EQ(context->version.major, 0);
  EXPECT_EQ(context->version.minor, 1);
  EXPECT_EQ(context->version.patch, 6);
  const WindowConfig& window = context->window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "quillmark");
  EXPECT_EQ(window.width, 740);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.min_width, 380);
  EXPECT_EQ(window.min_height, 620);
  EXPECT_TRUE(window.centered && window.resizable && window.decorated && window.visible);
  EXPECT_EQ(context->page.icons.size(), 7u);
}

TEST(AppContext, ContextNeedsAnIndexPage) {
  EXPECT_FALSE(build_app_context(EmbeddedPage{}));
}

TEST(AppContext, SemanticVersions) {
  auto v = parse_semantic_version("0.1.6");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->patch, 6);
  // Exactly three plain numbers are accepted: a leading zero as in "01.1.6", a sign, an empty
  // piece or a trailing space each reject the whole text.
  for (const char* bad : {"", "0.1", "0.1.6.0", "01.1.6", "0.1.x", "-1.0.0", "0..6", "0.1.6 "}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

TEST(AppContext, RuntimeCheckWantsTheReplyBridge) {
  struct Case {
    SemanticVersion version;
    // The limit lies between 2.39.99 and 2.40.0. The major number decides first, so 3.0.0 passes
    // although its minor number is below 40.
    bool ok;
  } cases[] = {{{2, 40, 0}, true},   {{2, 50, 6}, true},  {{3, 0, 0}, true},
               {{2, 39, 99}, false}, {{1, 99, 0}, false}, {{0, 0, 0}, false}};
  for (const auto& c : cases) EXPECT_EQ(runtime_supports_bridge(c.version), c.ok) << c.version.minor;
}

TEST(AppContext, WebProfileDirectory) {
  // LOCALAPPDATA wins over XDG_DATA_HOME, and the home folder's .local/share comes last. An empty
  // variable counts as unset and a relative XDG_DATA_HOME is passed over. With no variable and no
  // home there is no answer.
  struct Case {
    std::map<std::string, std::string> variables;
    std::optional<std::filesystem::path> home;
    std::optional<std::string> expected;
  } cases[] = {
      {{}, "/home/u", "/home/u/.local/share/win.quillmark.connect"},
      {{{"LOCALAPPDATA", "/data/local"}, {"XDG_DATA_HOME", "/xdg"}},
       "/home/u",
       "/data/local/win.quillmark.connect"},
      {{{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/xdg"}}, "/home/u", "/xdg/win.quillmark.connect"},
      {{{"XDG_DATA_HOME", "relative"}}, "/home/u", "/home/u/.local/share/win.quillmark.connect"},
      {{{"LOCALAPPDATA", "/data/local"}}, std::nullopt, "/data/local/win.quillmark.connect"},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::FakeEnvironment environment;
    environment.variables = c.variables;
    environment.profile = c.home;
    auto found = web_profile_directory(environment);
    // Presence has to agree before the values are compared, since the expected path is
    // dereferenced below.
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->string(), *c.expected);
    }
  }
}

mode_t mode_of(const std::filesystem::path& path) {
  // Zeroed first, so that a path lstat cannot read gives mode 0 and fails the comparisons. Using
  // lstat reports a link's own mode instead of its target's.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AppContext, TheProfileFolderIsMadeOrTightenedOwnerOnly) {
  testing::TempDir home;
  const auto& root = home.path();
  // Under umask 022 a folder made with the usual 0777 would come out as 0755, so finding 0700 on
  // both new levels shows that the narrow mode was asked for.
  const mode_t old_umask = ::umask(022);
  ASSERT_TRUE(prepare_profile_folder(platform::FileSystem::posix(), root / "new/win.quillmark.connect"));
  ::umask(old_umask);
  EXPECT_EQ(mode_of(root / "new"), 0700u);
  EXPECT_EQ(mode_of(root / "new/win.quillmark.connect"), 0700u);

  // One left readable by an earlier run: everything in it loses the group and other bits, through the
  // platform's file system, whose faults reach it; a link and what it points at are left alone.
  const auto profile = root / "profile";
  home.write("profile/localstorage/stations.db", "stations");
  home.write("profile/cache/item", "cached");
  const auto outside = home.write("outside.txt", "not ours");
  std::filesystem::create_symlink(outside, profile / "link");
  // Modes are set by chmod because the umask does not affect it. The outside file is given 0644 so
  // that a change made through the link would show.
  for (const auto& [path, mode] :
       std::vector<std::pair<std::filesystem::path, mode_t>>{{profile, 0755},
                                                             {profile / "localstorage", 0775},
                                                             {profile / "localstorage/stations.db", 0666},
                                                             {profile / "cache", 0750},
                                                             {profile / "cache/item", 0604},
                                                             {outside, 0644}}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  testing::FaultFileSystem files;
  ASSERT_TRUE(files.configure("mode=1"));
  ASSERT_TRUE(prepare_profile_folder(files, profile));
  // The profile folder's own change failed and is left; the others went on.
  EXPECT_EQ(files.mode_changes, 5);
  EXPECT_EQ(mode_of(profile), 0755u);
  EXPECT_EQ(mode_of(profile / "localstorage"), 0700u);
  // Owner bits stay as they were: 0775 becomes 0700 and 0666 becomes 0600, so folders can still be
  // entered and files gain no execute bit.
  EXPECT_EQ(mode_of(profile / "localstorage/stations.db"), 0600u);
  EXPECT_EQ(mode_of(profile / "cache"), 0700u);
  EXPECT_EQ(mode_of(profile / "cache/item"), 0600u);
  EXPECT_EQ(mode_of(outside), 0644u);
  // A later call without the fault tightens the folder that was left at 0755, so one failed change
  // is not final.
  ASSERT_TRUE(prepare_profile_folder(platform::FileSystem::posix(), profile));
  EXPECT_EQ(mode_of(profile), 0700u);

  // A link in the profile's place is the user's arrangement.
  std::filesystem::create_symlink(profile, root / "linked-profile");
  ::chmod(profile.c_str(), 0755);
  // The target was widened to 0755 just before, so an unchanged mode shows that the link was not
  // followed; the call still reports success.
  ASSERT_TRUE(prepare_profile_folder(platform::FileSystem::posix(), root / "linked-profile"));
  EXPECT_EQ(mode_of(profile), 0755u);
}

}  // namespace
}  // namespace quillmark::shell
