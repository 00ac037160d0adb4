// Plans the VS Code user settings for a claude-vscode import: the environment block in
// "claudeCode.environmentVariables" and the login prompt switched off, edited as a syntax tree so that
// comments, trailing commas and every untouched byte stay as they were.
#pragma once

#include <optional>
#include <string>

#include "common/locations.h"
#include "common/result.h"
#include "gateway/claude_env.h"
#include "gateway/selection_plan.h"
#include "platform/file_system.h"
#include "store/write_plan.h"

namespace quillmark::store {

// Reads the VS Code user settings and plans them with the environment block of the plan and the preview's
// tool-search decision. Writes nothing.
Result<PlannedWrite> plan_vscode_settings(platform::FileSystem& files, const ClientLocations& locations,
                                          const gateway::SelectionPlan& plan, bool tool_search_enabled);

// The new text of settings whose text as read is `old` (none when the file does not exist).
Result<std::string> patch_vscode_settings(const std::optional<std::string>& old,
                                          const gateway::ClaudeEnv& env);

}  // namespace quillmark::store
