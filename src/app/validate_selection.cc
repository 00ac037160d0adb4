#include "app/validate_selection.h"

#include <chrono>

namespace quillmark::app {

namespace {

// A discovery may be used for this long after it was made, the end included.
constexpr std::chrono::seconds kDiscoveryLifetime{900};

constexpr const char* kDiscoveryExpired = "模型列表已失效，请重新获取后再导入。";

}  // namespace

Result<gateway::SelectionPlan> validate_selection(const DiscoveryRecord& record, const SelectionInput& input,
                                                  const platform::Clock& clock) {
  // Checked first, so that a selection from an earlier discovery is never judged against this one.
  if (input.discovery_id != record.id || clock.monotonic_now() - record.created > kDiscoveryLifetime) {
    return fail(kDiscoveryExpired);
  }
  auto plan = gateway::build_selection_plan(record.data, input.selected_models, input.default_model);
  if (!plan) return fail(plan.error());
  plan->tool_search = input.tool_search;
  if (auto accepted = gateway::check_setup_options(input.options, *plan); !accepted) {
    return fail(accepted.error());
  }
  plan->options = input.options;
  return plan;
}

}  // namespace quillmark::app
