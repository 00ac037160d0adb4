// The six command bodies. Arguments are already decoded; each answers its JSON value or one sentence.
#pragma once

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_inputs.h"
#include "app/runtime.h"
#include "common/client.h"
#include "common/json.h"
#include "common/result.h"
#include "gateway/http_client.h"
#include "gateway/selection_plan.h"
#include "platform/platform.h"
#include "setup/client_probe.h"
#include "setup/preview.h"

namespace quillmark::app {

// Asynchronous: run on a worker; file work goes to the runtime's blocking pool.
Result<Json> app_status(AppState& state, Runtime& runtime);
Result<Json> preview_config(AppState& state, Runtime& runtime, const SelectionInput& input);
// `network` builds the discovery's HTTP client; without an environment of its own it reads the proxy
// variables from the state's platform. The program passes the defaults.
Result<Json> discover_models(AppState& state, const DiscoveryInput& input,
                             const gateway::HttpClientOptions& network = {});

// Synchronous: run on the caller's thread.
Result<Json> import_config(AppState& state, const SelectionInput& input);
Result<Json> restore_points(AppState& state);
Result<Json> restore_config(AppState& state, Client client, const std::string& review_id,
                            bool overwrite_modified);

}  // namespace quillmark::app
