#include "app/api_key.h"
#include "app/commands.h"

namespace quillmark::app {

Result<Json> discover_models(AppState& state, const DiscoveryInput& input) {
  auto operation = begin_operation(state);
  if (!operation) return fail(operation.error());
  // From here on the earlier discovery is gone, whatever happens next.
  if (auto cleared = clear_discovery(state); !cleared) return fail(cleared.error());

  auto key = check_api_key(input.api_key);
  if (!key) return fail(key.error());

  // Asking the station comes with the gateway client.
  return fail(kNotAvailable);
}

}  // namespace quillmark::app
