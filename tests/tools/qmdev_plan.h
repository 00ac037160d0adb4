// The PLAN.json form that several qmdev subcommands read: {"client", "apiKey", "baseUrl", "selectedModels",
// "defaultModel", "options", "toolSearch"}, where "toolSearch" is the preview's decision (true or false).
#pragma once

#include <string>

#include "common/result.h"
#include "gateway/selection_plan.h"

namespace qmdev {

struct PlanFile {
  quillmark::gateway::SelectionPlan plan;  // without a catalogue
  bool tool_search = false;
};

// The plan of the file, its options checked against its client; or the refusal to print.
quillmark::Result<PlanFile> read_plan_file(const std::string& path);

}  // namespace qmdev
