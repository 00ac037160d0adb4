#include "shell/app_context.h"

#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace quillmark::shell {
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
  for (const char* bad : {"", "0.1", "0.1.6.0", "01.1.6", "0.1.x", "-1.0.0", "0..6", "0.1.6 "}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

TEST(AppContext, RuntimeCheckWantsTheReplyBridge) {
  struct Case {
    SemanticVersion version;
    bool ok;
  } cases[] = {{{2, 40, 0}, true},   {{2, 50, 6}, true},  {{3, 0, 0}, true},
               {{2, 39, 99}, false}, {{1, 99, 0}, false}, {{0, 0, 0}, false}};
  for (const auto& c : cases) EXPECT_EQ(runtime_supports_bridge(c.version), c.ok) << c.version.minor;
}

TEST(AppContext, WebProfileDirectory) {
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
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->string(), *c.expected);
    }
  }
}

}  // namespace
}  // namespace quillmark::shell
