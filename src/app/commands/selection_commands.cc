#include "app/commands.h"
#include "app/validate_selection.h"
#include "setup/import.h"

namespace quillmark::app {

namespace {

inline constexpr const char* kNoDiscovery = "请先获取可用模型。";
inline constexpr const char* kPreviewFailed = "无法检查导入设置。";

// The plan for the selection; the discovery lock is held for the check only, never for file work.
Result<gateway::SelectionPlan> plan_selection(AppState& state, const SelectionInput& input) {
  auto slot = state.discovery.lock();
  if (slot.poisoned()) return fail(kDiscoveryBroken);
  if (!slot->has_value()) return fail(kNoDiscovery);
  return validate_selection(**slot, input, state.platform.clock);
}

// The preview reads the client's files and runs its "--version": blocking work, done on the pool from
// copies of the locations and the plan while no lock is held.
Result<Json> preview_from_plan(Runtime& runtime, const AppState& state, gateway::SelectionPlan plan) {
  auto work =
      runtime.run_blocking([&platform = state.platform, locations = state.locations, plan = std::move(plan)] {
        return setup::build_preview(platform, locations, plan);
      });
  Result<setup::PreviewReport> report;
  try {
    report = work.get();
  } catch (...) {
    return fail(kPreviewFailed);
  }
  if (!report) return fail(report.error());
  return setup::preview_report_to_json(*report);
}

// The import's answer as the page receives it, keys in order.
Json import_result_to_json(const setup::ImportResult& result) {
  Json out = Json::object();
  out["client"] = client_id(result.client);
  out["model"] = result.model;
  out["selectedModels"] = result.selected_models;
  out["baseUrl"] = result.base_url;
  out["changed"] = result.changed;
  out["configPath"] = result.config_path;
  out["nextSteps"] = result.next_steps;
  out["warnings"] = result.warnings;
  return out;
}

// Runs inside the operation flag; the discovery slot keeps its record unless the import succeeded.
Result<Json> import_from_plan(AppState& state, const gateway::SelectionPlan& plan) {
  auto imported = setup::import_client_config(state.platform, state.locations, plan);
  if (!imported) return fail(imported.error());
  // The files are already written: a broken discovery slot must not turn that into a reported failure.
  (void)clear_discovery(state);
  return import_result_to_json(*imported);
}

}  // namespace

Result<Json> preview_config(AppState& state, Runtime& runtime, const SelectionInput& input) {
  auto plan = plan_selection(state, input);
  if (!plan) return fail(plan.error());
  return preview_from_plan(runtime, state, std::move(*plan));
}

Result<Json> import_config(AppState& state, const SelectionInput& input) {
  auto operation = begin_operation(state);
  if (!operation) return fail(operation.error());
  auto plan = plan_selection(state, input);
  if (!plan) return fail(plan.error());
  return import_from_plan(state, *plan);
}

}  // namespace quillmark::app
