/*
 * Builds the new text of Claude Code's settings.json as a set of JSON edits against the old text.
 * plan_claude_settings has plan_entry_file supply the file's name and old text to a callback,
 * which derives the environment block from the plan and hands all of it to patch_claude_settings.
 * The resulting write is then marked as holding the key.
 */
#include "store/claude_settings_writer.h"

#include "gateway/managed_keys.h"
#include "patch/json_patch.h"
#include "store/entry_kind.h"
#include "store/writer_common.h"

namespace quillmark::store {

namespace {

constexpr const char* kOptionDescription = "通过所选中转站调用";

Json model_picker(const std::vector<std::string>& models) {
  // Starts as an array, so an empty model list gives "options": [] and not null.
  Json options = Json::array();
  for (const std::string& id : models) {
    Json option = Json::object();
    option["model"] = id;
    option["label"] = id;
    option["description"] = kOptionDescription;
    options.push_back(std::move(option));
  }
  Json picker = Json::object();
  picker["replaceBuiltInOptions"] = true;
  picker["options"] = std::move(options);
  return picker;
}

// The edits: legacy top-level keys and managed "env" names removed, then "model", "modelPicker",
// "availableModels" and each name of the environment block (in the block's order) set.
patch::JsonPatchSet claude_settings_patch(const gateway::SelectionPlan& plan, const gateway::ClaudeEnv& env) {
  patch::JsonPatchSet patch;
  // The empty path matches keys of the root object. The next line matches inside "env", where a
  // managed name that `env` lacks disappears and one it holds returns with its new value.
  patch.remove_matching.push_back({{}, &gateway::is_legacy_settings_key});
  patch.remove_matching.push_back({{"env"}, &gateway::is_managed_env_key});
  patch.set.push_back({{"model"}, Json(plan.default_model)});
  patch.set.push_back({{"modelPicker"}, model_picker(plan.selected_models)});
  // Same list and order as the picker's options; keep the two in step.
  patch.set.push_back({{"availableModels"}, Json(plan.selected_models)});
  // One path per variable, so unmanaged names in "env" survive; setting "env" whole would drop
  // them.
  for (const auto& [name, value] : env) patch.set.push_back({{"env", name}, Json(value)});
  return patch;
}

}  // namespace

Result<std::string> patch_claude_settings(std::string_view file, std::optional<std::string_view> old,
                                          const gateway::SelectionPlan& plan, const gateway::ClaudeEnv& env) {
  return checked_patch_text(patch::apply_json_patch(claude_settings_patch(plan, env), file, old));
}

Result<PlannedWrite> plan_claude_settings(platform::FileSystem& files, const ClientLocations& locations,
                                          const gateway::SelectionPlan& plan, bool tool_search_enabled) {
  auto planned = plan_entry_file(files, locations, EntryKind::ClaudeSettings,
                                 [&](std::string_view file, const std::optional<std::string>& old) {
                                   return patch_claude_settings(
                                       file, old, plan, gateway::build_claude_env(plan, tool_search_enabled));
                                 });
  // The environment block carries the key as ANTHROPIC_AUTH_TOKEN.
  if (planned) planned->holds_key = true;
  // On failure this is the error from plan_entry_file, unchanged.
  return planned;
}

}  // namespace quillmark::store
