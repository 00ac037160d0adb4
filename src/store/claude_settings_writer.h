// Plans Claude Code's settings.json for an import: the station in "env", the selected models as the model
// choice, the settings that would route Claude Code elsewhere removed, everything else kept in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/locations.h"
#include "common/result.h"
#include "gateway/claude_env.h"
#include "gateway/selection_plan.h"
#include "platform/file_system.h"
#include "store/write_plan.h"

namespace quillmark::store {

// The new text of a settings.json whose old bytes are `old` (none when the file does not exist); `file`
// names the file in the engine's sentences.
Result<std::string> patch_claude_settings(std::string_view file, std::optional<std::string_view> old,
                                          const gateway::SelectionPlan& plan, const gateway::ClaudeEnv& env);

// Reads settings.json in the effective Claude directory and plans it with the environment block of the plan
// and the preview's tool-search decision. Writes nothing.
Result<PlannedWrite> plan_claude_settings(platform::FileSystem& files, const ClientLocations& locations,
                                          const gateway::SelectionPlan& plan, bool tool_search_enabled);

}  // namespace quillmark::store
