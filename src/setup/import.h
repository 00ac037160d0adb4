// The import of a selection: the chosen client's files rewritten so that the client uses the station, after
// the preview's checks passed again, with a backup recorded before the first byte and an undo on failure.
#pragma once

#include <string>
#include <vector>

#include "common/client.h"
#include "common/locations.h"
#include "common/result.h"
#include "gateway/selection_plan.h"
#include "platform/platform.h"
#include "store/write_plan.h"

namespace quillmark::setup {

struct ImportResult {
  Client client = Client::Claude;  // as chosen: codex-desktop stays codex-desktop
  std::string model;
  std::vector<std::string> selected_models;
  std::string base_url;
  bool changed = false;     // false when every file already held its new text
  std::string config_path;  // the client's main file
  std::vector<std::string> next_steps;
  std::vector<std::string> warnings;  // the preview's, as run inside this import

  bool operator==(const ImportResult&) const = default;
};

// The files of the plan's client under its effective locations, planned from their texts as they are now,
// in the order an import writes them; or the first writer's sentence. `tool_search_enabled` is the
// preview's decision. Reads the client's files; writes nothing.
Result<store::WritePlan> plan_client_files(platform::FileSystem& files, const ClientLocations& effective,
                                           const gateway::SelectionPlan& plan, bool tool_search_enabled);

// Imports the plan into its client's files under the start-up `locations`, or the first sentence of its
// steps: the option rules, the client's locations, the write lock, the preview (a "blocked" sentence
// refuses), the writers, the backup and commit. Nothing is written before the commit; the lock is released
// on every way out.
Result<ImportResult> import_client_config(const platform::Platform& platform,
                                          const ClientLocations& locations,
                                          const gateway::SelectionPlan& plan);

}  // namespace quillmark::setup
