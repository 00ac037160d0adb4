#include "app/commands.h"

namespace quillmark::app {

// Reading the clients' files and markers comes with the store; until then these answer a refusal.
Result<Json> app_status(AppState&, Runtime&) { return fail(kNotAvailable); }

Result<Json> restore_points(AppState&) { return fail(kNotAvailable); }

Result<Json> restore_config(AppState& state, Client, const std::string&, bool) {
  auto operation = begin_operation(state);
  if (!operation) return fail(operation.error());
  return fail(kNotAvailable);
}

}  // namespace quillmark::app
