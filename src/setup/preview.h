// The preview of an import: whether tool search will be on, a summary, the warnings and details to show,
// and possibly a sentence that refuses the import. It reads the client's files and the environment and
// runs the client's "--version"; it writes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/locations.h"
#include "common/result.h"
#include "gateway/model_info.h"
#include "gateway/selection_plan.h"
#include "platform/platform.h"
#include "store/client_file_locations.h"

namespace quillmark::setup {

struct PreviewReport {
  bool tool_search_enabled = false;
  gateway::State tool_search_state = gateway::State::Unknown;
  std::string summary;
  std::vector<std::string> warnings;   // in the order they were added
  std::optional<std::string> blocked;  // refuses the import
  std::vector<std::string> details;

  bool operator==(const PreviewReport&) const = default;
};

// {"toolSearchEnabled", "toolSearchState", "summary", "warnings", "blocked", "details"}.
Json preview_report_to_json(const PreviewReport& report);

// The report for the plan's client, or the sentence of the first check that cannot go on (options that do
// not fit, locations that cannot be resolved, a file that cannot be read or parsed).
Result<PreviewReport> build_preview(const platform::Platform& platform, const ClientLocations& locations,
                                    const gateway::SelectionPlan& plan);

// The first two checks of a preview: the plan's options against its client, then the client's effective
// locations (keeping the VS Code settings read to find them). An import makes them once, before it takes
// the write lock, and hands the answer on to the preview it runs.
Result<store::ResolvedLocations> resolve_selection(const platform::Platform& platform,
                                                   const ClientLocations& locations,
                                                   const gateway::SelectionPlan& plan);

// The rest of the preview, from what `resolve_selection` answered for this plan.
Result<PreviewReport> build_preview(const platform::Platform& platform,
                                    const store::ResolvedLocations& resolved,
                                    const gateway::SelectionPlan& plan);

}  // namespace quillmark::setup
