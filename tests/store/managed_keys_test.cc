/*
 * Runs one table of names through three predicates that sort configuration names into managed
 * environment keys, legacy settings keys and compatibility switches. Each row gives a name and the
 * answer expected from every predicate, so a name that one group accepts is also checked against
 * the other two. No row expects more than one true, and names that belong nowhere, the empty one
 * included, expect three falses.
 */
#include "store/managed_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmark::store {
namespace {

struct NameCase {
  std::string name;
  bool managed;
  bool legacy;
  bool compat;
};

TEST(ManagedKeys, PredicatesAtTheirBoundaries) {
  // The shared underscore in numbers: CLAUDE_CODE_SKIP_ has 17 characters and _AUTH has 5, yet
  // CLAUDE_CODE_SKIP_AUTH has only 21. A check that asked for at least 22 characters would wrongly
  // turn that name down.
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
    // A failed expectation below prints only the two booleans, so the trace adds the name that
    // identifies the row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_managed_env_key(c.name), c.managed);
    EXPECT_EQ(is_legacy_settings_key(c.name), c.legacy);
    EXPECT_EQ(is_compat_env_key(c.name), c.compat);
  }
}

}  // namespace
}  // namespace quillmark::store
