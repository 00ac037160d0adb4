// The environment block that points Claude Code (terminal and VS Code) at the station, and the model each
// Claude Code role gets. Pure functions of the plan.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "gateway/selection_plan.h"

namespace quillmark::gateway {

// Variable name -> value, always in ascending byte order of the name; an empty value is a real entry.
using ClaudeEnv = std::map<std::string, std::string>;

// Role name ("fable", "haiku", "opus", "sonnet", "subagent") -> model id; always all five roles.
using RoleModels = std::map<std::string, std::string>;

// The whole block for a plan: the station's address and key, every other provider's switch and login
// variables emptied, one model per role, the Artifact switch unless it is preserved, and the tool-search
// decision the preview reached.
ClaudeEnv build_claude_env(const SelectionPlan& plan, bool tool_search_enabled);

// A chosen purpose model wins; otherwise the one ticked model of the role's family, the default model
// when it is one of several or there is none. The subagent role gets only a chosen model, else "".
RoleModels resolve_role_models(const SelectionPlan& plan);

}  // namespace quillmark::gateway
