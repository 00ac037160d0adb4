#include "gateway/claude_env.h"

#include <gtest/gtest.h>

namespace quillmark::gateway {
namespace {

SelectionPlan plan_of(std::vector<std::string> selected, std::string default_model,
                      std::map<std::string, std::string> purpose = {}) {
  SelectionPlan plan;
  plan.api_key = "sk-station";
  plan.base_url = "https://station.example/api";
  plan.selected_models = std::move(selected);
  plan.default_model = std::move(default_model);
  plan.options.claude_models = std::move(purpose);
  return plan;
}

TEST(ClaudeEnv, RoleResolution) {
  struct Case {
    const char* name;
    std::vector<std::string> selected;
    std::string default_model;
    std::map<std::string, std::string> purpose;
    RoleModels expected;
  };
  const Case cases[] = {
      {"one candidate per family, the rest the default",
       {"claude-sonnet-4-5", "claude-haiku-4-5"},
       "claude-sonnet-4-5",
       {},
       {{"fable", "claude-sonnet-4-5"},
        {"haiku", "claude-haiku-4-5"},
        {"opus", "claude-sonnet-4-5"},
        {"sonnet", "claude-sonnet-4-5"},
        {"subagent", ""}}},
      {"two candidates without the default",
       {"gpt-5", "claude-haiku-4-5", "claude-haiku-3-5"},
       "gpt-5",
       {},
       {{"fable", "gpt-5"}, {"haiku", "gpt-5"}, {"opus", "gpt-5"}, {"sonnet", "gpt-5"}, {"subagent", ""}}},
      {"two candidates, one of them the default",
       {"claude-haiku-4-5", "claude-haiku-3-5"},
       "claude-haiku-3-5",
       {},
       {{"fable", "claude-haiku-3-5"},
        {"haiku", "claude-haiku-3-5"},
        {"opus", "claude-haiku-3-5"},
        {"sonnet", "claude-haiku-3-5"},
        {"subagent", ""}}},
      {"provider prefix is dropped once",
       {"gpt-5", "anthropic/claude-opus-4-1", "claude-fable-1"},
       "gpt-5",
       {},
       {{"fable", "claude-fable-1"},
        {"haiku", "gpt-5"},
        {"opus", "anthropic/claude-opus-4-1"},
        {"sonnet", "gpt-5"},
        {"subagent", ""}}},
      {"chosen purpose models win, the subagent never falls back",
       {"claude-opus-4-1", "claude-sonnet-4-5", "gpt-5"},
       "claude-sonnet-4-5",
       {{"opus", "gpt-5"}, {"subagent", "claude-opus-4-1"}},
       {{"fable", "claude-sonnet-4-5"},
        {"haiku", "claude-sonnet-4-5"},
        {"opus", "gpt-5"},
        {"sonnet", "claude-sonnet-4-5"},
        {"subagent", "claude-opus-4-1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_role_models(plan_of(c.selected, c.default_model, c.purpose)), c.expected);
  }
}

// Which ids count as the opus family: the one that does becomes the opus role's model, any other leaves
// the role on the default.
TEST(ClaudeEnv, FamilyTest) {
  struct Case {
    const char* id;
    bool matches;
  };
  const Case cases[] = {
      {"claude-opus-4-1", true},
      {"anthropic/claude-opus-4-1", true},
      {"Anthropic/claude-opus-4-1", false},
      {"anthropic/anthropic/claude-opus-4-1", false},
      {"claude-opus", false},
      {"claude-opus-", true},
      {"my-claude-opus-4", false},
      {"Claude-Opus-4", false},
      {"anthropic/", false},
      {"anthropic", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const RoleModels roles = resolve_role_models(plan_of({c.id, "gpt-5"}, "gpt-5"));
    EXPECT_EQ(roles.at("opus"), c.matches ? c.id : "gpt-5");
  }
}

TEST(ClaudeEnv, WholeBlockInByteOrder) {
  const SelectionPlan plan = plan_of({"claude-sonnet-4-5", "claude-haiku-4-5"}, "claude-sonnet-4-5");
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const Entries expected = {
      {"ANTHROPIC_API_KEY", ""},
      {"ANTHROPIC_AUTH_TOKEN", "sk-station"},
      {"ANTHROPIC_BASE_URL", "https://station.example/api"},
      {"ANTHROPIC_CUSTOM_HEADERS", ""},
      {"ANTHROPIC_DEFAULT_FABLE_MODEL", "claude-sonnet-4-5"},
      {"ANTHROPIC_DEFAULT_HAIKU_MODEL", "claude-haiku-4-5"},
      {"ANTHROPIC_DEFAULT_OPUS_MODEL", "claude-sonnet-4-5"},
      {"ANTHROPIC_DEFAULT_SONNET_MODEL", "claude-sonnet-4-5"},
      {"ANTHROPIC_MODEL", ""},
      {"ANTHROPIC_SMALL_FAST_MODEL", ""},
      {"CLAUDE_CODE_AUTO_MODE_SERVER", "0"},
      {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
      {"CLAUDE_CODE_OAUTH_REFRESH_TOKEN", ""},
      {"CLAUDE_CODE_OAUTH_SCOPES", ""},
      {"CLAUDE_CODE_OAUTH_TOKEN", ""},
      {"CLAUDE_CODE_SUBAGENT_MODEL", ""},
      {"CLAUDE_CODE_SUBAGENT_MODEL_FORCE", ""},
      {"CLAUDE_CODE_USE_ANTHROPIC_AWS", ""},
      {"CLAUDE_CODE_USE_ANTHROPIC_GOOGLE_CLOUD", ""},
      {"CLAUDE_CODE_USE_BEDROCK", ""},
      {"CLAUDE_CODE_USE_FOUNDRY", ""},
      {"CLAUDE_CODE_USE_GATEWAY", ""},
      {"CLAUDE_CODE_USE_MANTLE", ""},
      {"CLAUDE_CODE_USE_VERTEX", ""},
      {"ENABLE_TOOL_SEARCH", "false"},
  };
  const ClaudeEnv env = build_claude_env(plan, false);
  EXPECT_EQ(Entries(env.begin(), env.end()), expected);
}

TEST(ClaudeEnv, ArtifactAndToolSearchSwitches) {
  struct Case {
    ArtifactMode artifact;
    bool tool_search;
    std::size_t size;
    const char* artifact_value;  // nullptr: absent
    const char* tool_search_value;
  };
  const Case cases[] = {
      {ArtifactMode::Preserve, true, 25, nullptr, "true"},
      {ArtifactMode::Disabled, false, 26, "1", "false"},
      {ArtifactMode::Enabled, true, 26, "0", "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.artifact_value ? c.artifact_value : "artifact mode preserved");
    SelectionPlan plan = plan_of({"m"}, "m");
    plan.options.artifact_mode = c.artifact;
    const ClaudeEnv env = build_claude_env(plan, c.tool_search);
    EXPECT_EQ(env.size(), c.size);
    auto artifact = env.find("CLAUDE_CODE_DISABLE_ARTIFACT");
    if (c.artifact_value == nullptr) {
      EXPECT_EQ(artifact, env.end());
    } else {
      ASSERT_NE(artifact, env.end());
      EXPECT_EQ(artifact->second, c.artifact_value);
    }
    EXPECT_EQ(env.at("ENABLE_TOOL_SEARCH"), c.tool_search_value);
    EXPECT_TRUE(std::is_sorted(env.begin(), env.end()));
  }
}

}  // namespace
}  // namespace quillmark::gateway
