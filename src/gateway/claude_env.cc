/*
 * Turns a selection plan into the variable block for Claude Code. A first pass writes empty values
 * for competing settings, a second writes the station's address, key and fixed switches, and a
 * third adds one model variable per role. The role models are worked out separately from the
 * plan's explicit choices, ticked models and default, so they can be resolved without building the
 * block.
 */
#include "gateway/claude_env.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.h"
#include "gateway/managed_keys.h"

namespace quillmark::gateway {

namespace {

// Every other route is switched off or emptied explicitly, so that a value inherited from the user's
// environment cannot send Claude Code elsewhere.
constexpr std::array<std::string_view, 8> kEmptiedNames = {
    "ANTHROPIC_API_KEY",        "ANTHROPIC_MODEL",
    "ANTHROPIC_CUSTOM_HEADERS", "ANTHROPIC_SMALL_FAST_MODEL",
    "CLAUDE_CODE_OAUTH_TOKEN",  "CLAUDE_CODE_OAUTH_REFRESH_TOKEN",
    "CLAUDE_CODE_OAUTH_SCOPES", "CLAUDE_CODE_SUBAGENT_MODEL_FORCE",
};

// Each name serves twice: in lower case inside the model id prefix, and upper-cased inside the
// variable name.
constexpr std::array<std::string_view, 4> kFamilyRoles = {"haiku", "sonnet", "opus", "fable"};
constexpr std::string_view kSubagentRole = "subagent";
constexpr std::string_view kProviderPrefix = "anthropic/";

// True when the id, without one leading "anthropic/", starts with the family prefix (byte-wise).
bool matches_role_family(std::string_view model_id, std::string_view family_prefix) {
  if (model_id.starts_with(kProviderPrefix)) model_id.remove_prefix(kProviderPrefix.size());
  return model_id.starts_with(family_prefix);
}

std::string family_model(const SelectionPlan& plan, std::string_view role) {
  // Presence in the map decides, not content: a stored empty string is returned as it stands and
  // stops the fallback.
  if (auto chosen = plan.options.claude_models.find(std::string(role));
      chosen != plan.options.claude_models.end()) {
    return chosen->second;
  }
  // For "opus" the prefix is "claude-opus-", which matches both "claude-opus-x" and
  // "anthropic/claude-opus-x".
  const std::string prefix = fill("claude-{}-", {role});
  std::vector<const std::string*> candidates;
  for (const std::string& id : plan.selected_models) {
    // The pointers refer into the plan's own list. An id listed twice counts as two candidates and
    // so leads to the default.
    if (matches_role_family(id, prefix)) candidates.push_back(&id);
  }
  // Of several models of one family, only the default is a choice the user made.
  if (candidates.size() == 1) return *candidates.front();
  return plan.default_model;
}

}  // namespace

RoleModels resolve_role_models(const SelectionPlan& plan) {
  RoleModels roles;
  for (std::string_view role : kFamilyRoles) roles.emplace(role, family_model(plan, role));
  auto subagent = plan.options.claude_models.find(std::string(kSubagentRole));
  roles.emplace(kSubagentRole,
                subagent != plan.options.claude_models.end() ? subagent->second : std::string());
  return roles;
}

ClaudeEnv build_claude_env(const SelectionPlan& plan, bool tool_search_enabled) {
  ClaudeEnv env;
  // A later value replaces an earlier one of the same name, so the emptying loops must stay ahead
  // of the real values.
  auto set = [&env](std::string_view name, std::string value) {
    env.insert_or_assign(std::string(name), std::move(value));
  };
  for (std::string_view name : kProviderSwitches) set(name, "");
  for (std::string_view name : kEmptiedNames) set(name, "");
  set("ANTHROPIC_BASE_URL", plan.base_url);
  set("ANTHROPIC_AUTH_TOKEN", plan.api_key);
  set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
  set("CLAUDE_CODE_AUTO_MODE_SERVER", "0");
  set("ENABLE_TOOL_SEARCH", tool_search_enabled ? "true" : "false");
  // "haiku" becomes ANTHROPIC_DEFAULT_HAIKU_MODEL; the subagent's variable doesn't follow that
  // pattern. An unchosen subagent still gets an entry, with an empty value.
  for (const auto& [role, model] : resolve_role_models(plan)) {
    set(role == kSubagentRole ? std::string("CLAUDE_CODE_SUBAGENT_MODEL")
                              : fill("ANTHROPIC_DEFAULT_{}_MODEL", {ascii_uppercase(role)}),
        model);
  }
  switch (plan.options.artifact_mode) {
    // Adds no entry at all, which differs from an entry with an empty value.
    case ArtifactMode::Preserve:
      break;
    case ArtifactMode::Disabled:
      set("CLAUDE_CODE_DISABLE_ARTIFACT", "1");
      break;
    case ArtifactMode::Enabled:
      set("CLAUDE_CODE_DISABLE_ARTIFACT", "0");
      break;
  }
  return env;
}

}  // namespace quillmark::gateway
