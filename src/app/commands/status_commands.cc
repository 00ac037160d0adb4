#include <map>

#include "app/commands.h"
#include "app/restore_json.h"
#include "store/backup_manifest.h"
#include "store/client_file_locations.h"
#include "store/entry_kind.h"
#include "store/restore.h"

namespace quillmark::app {

namespace {

constexpr const char* kStatusFailed = "无法检查客户端状态。";

// The order in which the page lists the clients.
constexpr std::array<Client, 5> kStatusOrder = {Client::CodexDesktop, Client::Codex, Client::ClaudeDesktop,
                                                Client::Claude, Client::ClaudeVscode};

// One client's state for the page's header and client step.
struct ClientStatus {
  Client client = Client::Claude;
  bool has_backup = false;  // a backup manifest or a pending marker
  bool pending = false;     // an import that did not finish
  bool config_exists = false;
  std::string config_path;
  setup::CompatibilityReport compatibility;
};

struct AppStatus {
  bool sandbox = false;
  std::vector<ClientStatus> clients;  // codex-desktop, codex, claude-desktop, claude, claude-vscode
};

// A client whose locations cannot be resolved is probed with the start-up ones and carries the sentence
// as its "blocked" text. `markers` are the client's, found in the data directory of `locations`.
ClientStatus collect_client_status(const platform::Platform& platform, const ClientLocations& locations,
                                   Client client, const store::MarkerPresence& markers) {
  auto effective = store::effective_locations(platform.files, locations, client);
  const ClientLocations& used = effective ? *effective : locations;
  ClientStatus status;
  status.client = client;
  status.compatibility = setup::probe_client_compatibility(platform, used, client);
  if (!effective) status.compatibility.blocked = effective.error();
  const auto config = store::entry_file_path(used, store::main_entry_kind(client));
  status.has_backup = markers.restore;
  status.pending = markers.pending;
  auto info = platform.files.status(config);
  status.config_exists = info && info->type != platform::FileType::Directory;
  status.config_path = path_text(config);
  return status;
}

// The blocking work of app_status, on a copy of the start-up locations.
AppStatus collect_app_status(const platform::Platform& platform, const ClientLocations& locations) {
  AppStatus status;
  // codex-desktop and codex share their markers: each marker is looked up once for both.
  std::map<Client, store::MarkerPresence> markers;
  for (Client client : kStatusOrder) {
    const Client owner = store::marker_client(client);
    auto found = markers.find(owner);
    if (found == markers.end())
      found = markers.emplace(owner, store::find_markers(platform.files, locations, owner)).first;
    status.clients.push_back(collect_client_status(platform, locations, client, found->second));
  }
  status.sandbox = locations.sandbox;
  return status;
}

Json serialize_client_status(const ClientStatus& status) {
  Json out = Json::object();
  out["client"] = client_id(status.client);
  out["hasBackup"] = status.has_backup;
  out["pending"] = status.pending;
  out["configExists"] = status.config_exists;
  out["configPath"] = status.config_path;
  out["compatibility"] = setup::compatibility_report_to_json(status.compatibility);
  return out;
}

Json serialize_app_status(const AppStatus& status) {
  Json out = Json::object();
  out["sandbox"] = status.sandbox;
  Json clients = Json::array();
  for (const auto& client : status.clients) clients.push_back(serialize_client_status(client));
  out["clients"] = std::move(clients);
  return out;
}

}  // namespace

Result<Json> app_status(AppState& state, Runtime& runtime) {
  // The probes run the clients' programs and read files: that belongs on the blocking pool, from a copy.
  auto work = runtime.run_blocking([&platform = state.platform, locations = state.locations] {
    return serialize_app_status(collect_app_status(platform, locations));
  });
  try {
    return work.get();
  } catch (...) {
    return fail(kStatusFailed);
  }
}

Result<Json> restore_points(AppState& state) {
  Json points = Json::array();
  // codex-desktop has no point of its own: it shares codex's files.
  for (Client client : {Client::ClaudeDesktop, Client::Claude, Client::ClaudeVscode, Client::Codex}) {
    points.push_back(
        restore_point_to_json(store::collect_restore_point(state.platform.files, state.locations, client)));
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
  return restore_result_to_json(*restored);
}

}  // namespace quillmark::app
