/*
 * Checks three name predicates: environment keys that are managed, environment keys that are
 * compatibility switches, and settings keys that are legacy. The first test puts each name of a
 * table to all three, with names chosen just inside and just outside each rule. The second goes
 * through the listed names and alters each by one character, to show that the match covers the
 * whole name. Together they also hold the managed and compatibility sets apart, so that one key
 * cannot get both treatments.
 */
#include "gateway/managed_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmark::gateway {
namespace {

// One name and the answer expected from each predicate. Ordinary names have all three flags false,
// and no row sets more than one.
struct NameCase {
  std::string name;
  bool managed;
  bool legacy;
  bool compat;
};

// Managed names are matched in three ways: by prefix, by whole name, and by a fixed start and end.
// CLAUDE_CODE_SKIP_AUTH is the tight case of the last: the start CLAUDE_CODE_SKIP_ has 17
// characters and the end _AUTH has 5, but the name has only 21, so one underscore serves both. A
// length check that demanded 22 would lose it.
TEST(ManagedKeys, PredicatesAtTheirBoundaries) {
  const NameCase cases[] = {
      // Prefixes, a name equal to a prefix included; case and the trailing underscore matter.
      {"ANTHROPIC_", true, false, false},
      {"ANTHROPIC_BASE_URL", true, false, false},
      {"anthropic_base_url", false, false, false},
      {"ANTHROPIC", false, false, false},
      {"AWS_", true, false, false},
      {"AWS", false, false, false},
      {"AWS_PROFILE", true, false, false},
      {"VERTEX_REGION_CLAUDE_OPUS", true, false, false},
      {"VERTEX_REGION", false, false, false},
      // Provider switches are whole names.
      {"CLAUDE_CODE_USE_BEDROCK", true, false, false},
      {"CLAUDE_CODE_USE_ANTHROPIC_GOOGLE_CLOUD", true, false, false},
      {"CLAUDE_CODE_USE_BEDROCK_X", false, false, false},
      {"CLAUDE_CODE_USE_OPENAI", false, false, false},
      // Further managed names.
      {"CLAUDE_CODE_SUBAGENT_MODEL", true, false, false},
      {"CLAUDE_CODE_SUBAGENT_MODEL_FORCE", true, false, false},
      {"CLOUD_ML_REGION", true, false, false},
      {"GOOGLE_APPLICATION_CREDENTIALS", true, false, false},
      {"CLAUDE_CODE_OAUTH_REFRESH_TOKEN", true, false, false},
      {"CLAUDE_CODE_API_KEY_HELPER_TTL_MS", true, false, false},
      // The skip pattern: start and end may share their underscore.
      {"CLAUDE_CODE_SKIP_AUTH", true, false, false},
      {"CLAUDE_CODE_SKIP_BEDROCK_AUTH", true, false, false},
      {"CLAUDE_CODE_SKIP_", false, false, false},
      {"CLAUDE_CODE_SKIP_AUTH_X", false, false, false},
      {"CLAUDE_CODE_SKIPAUTH", false, false, false},
      // Compatibility switches are never managed.
      {"ENABLE_TOOL_SEARCH", false, false, true},
      {"CLAUDE_CODE_DISABLE_ARTIFACT", false, false, true},
      {"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY", false, false, true},
      {"CLAUDE_CODE_DISABLE_1M_CONTEXT", false, false, true},
      {"enable_tool_search", false, false, false},
      // Legacy settings keys are exact.
      {"model", false, true, false},
      {"Model", false, false, false},
      {"models", false, false, false},
      {"apiKeyHelper", false, true, false},
      {"gcpAuthRefresh", false, true, false},
      {"modelPicker", false, true, false},
      {"", false, false, false},
      {" model", false, false, false},
  };
  for (const auto& c : cases) {
    // The empty name is a row too, and its trace line then shows no text after the file position.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_managed_env_key(c.name), c.managed);
    EXPECT_EQ(is_legacy_settings_key(c.name), c.legacy);
    EXPECT_EQ(is_compat_env_key(c.name), c.compat);
  }
}

TEST(ManagedKeys, EveryListedNameIsRecognisedExactly) {
  // A misspelt entry would let an old route or credential survive an import, so each one is named here.
  const char* managed[] = {
      "CLAUDE_CODE_USE_BEDROCK",
      "CLAUDE_CODE_USE_VERTEX",
      "CLAUDE_CODE_USE_FOUNDRY",
      "CLAUDE_CODE_USE_GATEWAY",
      "CLAUDE_CODE_USE_MANTLE",
      "CLAUDE_CODE_USE_ANTHROPIC_AWS",
      "CLAUDE_CODE_USE_ANTHROPIC_GOOGLE_CLOUD",
      "CLAUDE_CODE_SUBAGENT_MODEL",
      "CLAUDE_CODE_SUBAGENT_MODEL_FORCE",
      "CLOUD_ML_REGION",
      "GOOGLE_APPLICATION_CREDENTIALS",
      "CLAUDE_CODE_OAUTH_TOKEN",
      "CLAUDE_CODE_OAUTH_REFRESH_TOKEN",
      "CLAUDE_CODE_OAUTH_SCOPES",
      "CLAUDE_CODE_API_KEY_HELPER_TTL_MS",
  };
  // Settings keys rather than environment variables, so these are put only to
  // is_legacy_settings_key.
  const char* legacy[] = {"apiKeyHelper",  "apiBaseUrl",   "primaryModel",   "smallFastModel",
                          "apiKey",        "model",        "fallbackModel",  "modelOverrides",
                          "modelPicker",   "advisorModel", "awsAuthRefresh", "awsCredentialExport",
                          "gcpAuthRefresh"};
  const char* compat[] = {"CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS",
                          "CLAUDE_CODE_DISABLE_ARTIFACT",
                          "ENABLE_TOOL_SEARCH",
                          "CLAUDE_CODE_DISABLE_THINKING",
                          "DISABLE_INTERLEAVED_THINKING",
                          "CLAUDE_CODE_ALWAYS_ENABLE_EFFORT",
                          "CLAUDE_CODE_EXTRA_BODY",
                          "CLAUDE_CODE_ENABLE_FINE_GRAINED_TOOL_STREAMING",
                          "CLAUDE_CODE_AUTO_MODE_SERVER",
                          "CLAUDE_CODE_MAX_CONTEXT_TOKENS",
                          "CLAUDE_CODE_AUTO_COMPACT_WINDOW",
                          "CLAUDE_CODE_MAX_OUTPUT_TOKENS",
                          "CLAUDE_CODE_DISABLE_1M_CONTEXT",
                          "CLAUDE_CODE_DISABLE_UNKNOWN_MODEL_WINDOW_ENFORCEMENT",
                          "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY"};
  // Only names matched as a whole belong in this array. A name managed through a prefix, such as
  // AWS_PROFILE, would still be managed with an underscore added and would fail the third check.
  // The loop variable is a std::string, not a const char*, so that + and substr work on it.
  for (std::string name : managed) {
    EXPECT_TRUE(is_managed_env_key(name)) << name;
    EXPECT_FALSE(is_compat_env_key(name)) << name;
    EXPECT_FALSE(is_managed_env_key(name + "_")) << name;
    // The cut end catches a stored entry that lacks its last letter: CLAUDE_CODE_USE_VERTE must
    // not match.
    EXPECT_FALSE(is_managed_env_key(name.substr(0, name.size() - 1))) << name;
  }
  for (std::string name : legacy) {
    EXPECT_TRUE(is_legacy_settings_key(name)) << name;
    // An added s turns model into models, which a prefix match would wrongly take.
    EXPECT_FALSE(is_legacy_settings_key(name + "s")) << name;
  }
  for (std::string name : compat) {
    EXPECT_TRUE(is_compat_env_key(name)) << name;
    // Many of these begin with CLAUDE_CODE_ like the managed names, so a broader managed prefix
    // would show up here.
    EXPECT_FALSE(is_managed_env_key(name)) << name;
    // Cut at the front this time, so a match on the end of the name alone fails: NABLE_TOOL_SEARCH
    // is no switch.
    EXPECT_FALSE(is_compat_env_key(name.substr(1))) << name;
  }
}

}  // namespace
}  // namespace quillmark::gateway
