// The check that ties a selection from the page to the one stored discovery.
#pragma once

#include "app/command_inputs.h"
#include "app/discovery_record.h"
#include "common/client.h"
#include "common/result.h"
#include "gateway/selection_plan.h"
#include "platform/clock.h"

namespace quillmark::app {

// The plan for a selection made against `record`: the id must be the record's and the record fresh on the
// monotonic clock, then the selection rules, the tool-search mode and the option rules apply. The caller
// holds the discovery lock for the whole call; the record is never changed.
Result<gateway::SelectionPlan> validate_selection(const DiscoveryRecord& record, const SelectionInput& input,
                                                  const platform::Clock& clock);

}  // namespace quillmark::app
