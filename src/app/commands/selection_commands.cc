#include "app/commands.h"
#include "app/validate_selection.h"

namespace quillmark::app {

namespace {

inline constexpr const char* kNoDiscovery = "请先获取可用模型。";

// The plan for the selection; the discovery lock is held for the check only, never for file work.
Result<gateway::SelectionPlan> plan_selection(AppState& state, const SelectionInput& input) {
  auto slot = state.discovery.lock();
  if (slot.poisoned()) return fail(kDiscoveryBroken);
  if (!slot->has_value()) return fail(kNoDiscovery);
  return validate_selection(**slot, input, state.platform.clock);
}

// The preview report and the import are built from the plan by the preview checks and the store; until
// they are part of the build, a valid selection is answered with the not-available sentence.
Result<Json> preview_from_plan(Runtime&, const AppState&, const gateway::SelectionPlan&) {
  return fail(kNotAvailable);
}

Result<Json> import_from_plan(AppState&, const gateway::SelectionPlan&) {
  return fail(kNotAvailable);
}

}  // namespace

Result<Json> preview_config(AppState& state, Runtime& runtime, const SelectionInput& input) {
  auto plan = plan_selection(state, input);
  if (!plan) return fail(plan.error());
  return preview_from_plan(runtime, state, *plan);
}

Result<Json> import_config(AppState& state, const SelectionInput& input) {
  auto operation = begin_operation(state);
  if (!operation) return fail(operation.error());
  auto plan = plan_selection(state, input);
  if (!plan) return fail(plan.error());
  return import_from_plan(state, *plan);
}

}  // namespace quillmark::app
