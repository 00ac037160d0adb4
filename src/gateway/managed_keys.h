// Which names the program treats as its own when it points Claude Code at a station: the routing and
// credential variables it replaces, the old top-level settings keys it removes, and the compatibility
// switches the preview looks for. All tests are byte-wise and case-sensitive; nothing is trimmed.
#pragma once

#include <array>
#include <string_view>

namespace quillmark::gateway {

// The switches that send Claude Code to another provider; the environment block sets each of them empty.
inline constexpr std::array<std::string_view, 7> kProviderSwitches = {
    "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY",
    "CLAUDE_CODE_USE_GATEWAY",
    "CLAUDE_CODE_USE_MANTLE",
    "CLAUDE_CODE_USE_ANTHROPIC_AWS",
    "CLAUDE_CODE_USE_ANTHROPIC_GOOGLE_CLOUD",
};

// Provider and routing environment variables: the "ANTHROPIC_", "AWS_" and "VERTEX_REGION_" prefixes (a
// name equal to a prefix counts), the provider switches, the subagent, login-token and cloud names, and
// any name that starts with "CLAUDE_CODE_SKIP_" and ends with "_AUTH" (the two may share the underscore).
bool is_managed_env_key(std::string_view name);

// Top-level Claude Code settings keys of older versions that would override the gateway or the model.
bool is_legacy_settings_key(std::string_view name);

// Claude Code compatibility switches; none of them is a managed name.
bool is_compat_env_key(std::string_view name);

}  // namespace quillmark::gateway
