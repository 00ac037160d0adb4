/*
 * Sorts names into three groups with fixed tables: managed environment variables, old settings
 * keys and compatibility switches. Each test is a pure function over constants, so there is no
 * shared state and no order of calls to keep. The managed test accepts whole names, prefixes and
 * one start-and-end pattern; the other two are plain lookups, where a name missing from the table
 * gives false.
 */
#include "gateway/managed_keys.h"

#include <algorithm>
#include <array>

namespace quillmark::gateway {

namespace {

// Matched as prefixes, so AWS_REGION is managed without being listed, while VERTEX_REGION is not:
// the final underscore is part of the prefix.
constexpr std::array<std::string_view, 3> kManagedPrefixes = {"ANTHROPIC_", "AWS_", "VERTEX_REGION_"};

// The declared length must equal the number of entries. A larger one still compiles, fills the
// rest with empty views and makes the empty name match.
constexpr std::array<std::string_view, 8> kFurtherManagedNames = {
    "CLAUDE_CODE_SUBAGENT_MODEL",     "CLAUDE_CODE_SUBAGENT_MODEL_FORCE",  "CLOUD_ML_REGION",
    "GOOGLE_APPLICATION_CREDENTIALS", "CLAUDE_CODE_OAUTH_TOKEN",           "CLAUDE_CODE_OAUTH_REFRESH_TOKEN",
    "CLAUDE_CODE_OAUTH_SCOPES",       "CLAUDE_CODE_API_KEY_HELPER_TTL_MS",
};

constexpr std::string_view kSkipAuthStart = "CLAUDE_CODE_SKIP_";
constexpr std::string_view kSkipAuthEnd = "_AUTH";

constexpr std::array<std::string_view, 13> kLegacySettingsKeys = {
    "apiKeyHelper",   "apiBaseUrl",          "primaryModel",   "smallFastModel", "apiKey",
    "model",          "fallbackModel",       "modelOverrides", "modelPicker",    "advisorModel",
    "awsAuthRefresh", "awsCredentialExport", "gcpAuthRefresh",
};

// A name added here must stay outside the managed rules, or both tests would answer true for it.
constexpr std::array<std::string_view, 15> kCompatEnvNames = {
    "CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS",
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
    "CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

}  // namespace

bool is_managed_env_key(std::string_view name) {
  for (std::string_view prefix : kManagedPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  if (listed(kProviderSwitches, name) || listed(kFurtherManagedNames, name)) return true;
  // Start and end may share their underscore: CLAUDE_CODE_SKIP_AUTH itself is a skip switch.
  return name.starts_with(kSkipAuthStart) && name.ends_with(kSkipAuthEnd);
}

bool is_legacy_settings_key(std::string_view name) {
  return listed(kLegacySettingsKeys, name);
}

bool is_compat_env_key(std::string_view name) {
  return listed(kCompatEnvNames, name);
}

}  // namespace quillmark::gateway
