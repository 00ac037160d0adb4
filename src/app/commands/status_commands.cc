#include "app/commands.h"
#include "store/restore.h"

namespace quillmark::app {

// Reading the clients' files and markers comes with the store; until then this answers a refusal.
Result<Json> app_status(AppState&, Runtime&) {
  return fail(kNotAvailable);
}

Result<Json> restore_points(AppState& state) {
  Json points = Json::array();
  // codex-desktop has no point of its own: it shares codex's files.
  for (Client client : {Client::ClaudeDesktop, Client::Claude, Client::ClaudeVscode, Client::Codex}) {
    points.push_back(store::restore_point_to_json(
        store::collect_restore_point(state.platform.files, state.locations, client)));
  }
  return points;
}

Result<Json> restore_config(AppState& state, Client client, const std::string& review_id,
                            bool overwrite_modified) {
  auto operation = begin_operation(state);
  if (!operation) return fail(operation.error());
  auto restored = store::restore_client_config(state.platform.files, state.platform.clock, state.locations,
                                               client, review_id, overwrite_modified);
  if (!restored) return fail(restored.error());
  // The files are already back: a broken discovery slot must not turn that into a reported failure.
  (void)clear_discovery(state);
  return store::restore_result_to_json(*restored);
}

}  // namespace quillmark::app
