// Plans Claude Desktop's files for an import: the program's profile in "configLibrary", the library's
// "_meta.json" naming it as the profile in force, and "deploymentMode" in both claude_desktop_config.json
// files, with the gateway members of "enterpriseConfig" removed there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/locations.h"
#include "common/result.h"
#include "gateway/selection_plan.h"
#include "patch/json_patch.h"
#include "platform/file_system.h"
#include "store/entry_kind.h"
#include "store/write_plan.h"

namespace quillmark::store {

// The four writes in the order profile, "_meta.json", the Claude-3p directory's config, the Claude
// directory's config; or the first sentence. A model Claude Desktop cannot use is refused before any file
// is read. Writes nothing.
Result<WritePlan> plan_claude_desktop_files(platform::FileSystem& files, const ClientLocations& locations,
                                            const gateway::SelectionPlan& plan, bool tool_search_enabled);

// The profile's eight members; "inferenceModels" is the default model followed by the other selected ids.
Json claude_desktop_profile_members(const gateway::SelectionPlan& plan, bool tool_search_enabled);

// The edits of one file of the JSON engine.
patch::JsonPatchSet desktop_json_patch(EntryKind kind, const Json& members);

// The new text of "configLibrary/_meta.json" whose old text is `old` (none when absent): the program's
// profile listed as "quillmark" and applied, written whole with a two-space indent, LF and no final newline.
Result<std::string> plan_desktop_meta_text(std::optional<std::string_view> old);

}  // namespace quillmark::store
