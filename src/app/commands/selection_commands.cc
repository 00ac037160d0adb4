#include "app/commands.h"
#include "app/validate_selection.h"
#include "store/import.h"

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

// Runs inside the operation flag; the discovery slot keeps its record unless the import succeeded.
Result<Json> import_from_plan(AppState& state, const gateway::SelectionPlan& plan) {
  auto imported = store::import_client_config(state.platform, state.locations, plan);
  if (!imported) return fail(imported.error());
  // The files are already written: a broken discovery slot must not turn that into a reported failure.
  (void)clear_discovery(state);
  return store::import_result_to_json(*imported);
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
