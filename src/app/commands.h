// The six command bodies. Arguments are already decoded; each answers its JSON value or one sentence.
#pragma once

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/runtime.h"
#include "common/client.h"
#include "common/json.h"
#include "common/result.h"
#include "gateway/client_probe.h"
#include "gateway/http_client.h"
#include "gateway/preview.h"
#include "gateway/selection_plan.h"
#include "platform/platform.h"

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

// One client's state for the page's header and client step.
struct ClientStatus {
  Client client = Client::Claude;
  bool has_backup = false;  // a backup manifest or a pending marker
  bool pending = false;     // an import that did not finish
  bool config_exists = false;
  std::string config_path;
  gateway::CompatibilityReport compatibility;

  bool operator==(const ClientStatus&) const = default;
};

struct AppStatus {
  bool sandbox = false;
  std::vector<ClientStatus> clients;  // codex-desktop, codex, claude-desktop, claude, claude-vscode
};

// The blocking work of app_status, on a copy of the start-up locations.
AppStatus collect_app_status(const platform::Platform& platform, const ClientLocations& locations);
// A client whose locations cannot be resolved is probed with the start-up ones and carries the sentence
// as its "blocked" text.
ClientStatus collect_client_status(const platform::Platform& platform, const ClientLocations& locations,
                                   Client client);
Json serialize_app_status(const AppStatus& status);
Json serialize_client_status(const ClientStatus& status);

// The blocking work of preview_config.
Result<gateway::PreviewReport> run_preview_check(const platform::Platform& platform,
                                                 const ClientLocations& locations,
                                                 const gateway::SelectionPlan& plan);

}  // namespace quillmark::app
