/*
 * Finds the client locations, builds one state and one runtime on them, and sends each named
 * command through the dispatcher against that pair. Whoever holds the host therefore runs
 * successive commands on the same state. call() is dispatch() followed by a wait.
 */
#include "qmdev_app_host.h"

#include <iostream>

#include "app/client_locations.h"
#include "gateway/http_client.h"
#include "qmdev.h"

namespace qmdev {

std::unique_ptr<AppHost> AppHost::start() {
  auto found = quillmark::app::discover_client_locations(services().environment);
  if (!found) {
    std::cout << found.error() << "\n";
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<AppHost>(new AppHost(std::move(*found)));
}

AppHost::AppHost(quillmark::ClientLocations locations) : state_(services(), std::move(locations)) {
  // Unset and empty both leave the runtime's options as built. A named file that cannot be read
  // ends the process here, before any command runs.
  if (auto extra = services().environment.variable("QUILLMARK_TEST_EXTRA_CA"); extra && !extra->empty()) {
    quillmark::gateway::HttpClientOptions options;
    options.extra_root_certificates = read_file_or_exit(*extra);
    runtime_.set_http_options(std::move(options));
  }
}

std::optional<std::future<quillmark::app::CommandAnswer>> AppHost::dispatch(const std::string& name,
                                                                            const quillmark::Json& args) {
  // The callback holds its own share of the promise, so an answer that comes after this function
  // has returned still has a place to go.
  auto answered = std::make_shared<std::promise<quillmark::app::CommandAnswer>>();
  auto answer = answered->get_future();
  const bool known = quillmark::app::dispatch_command(
      state_, runtime_, name, args,
      [answered](quillmark::app::CommandAnswer value) { answered->set_value(std::move(value)); });
  if (!known) return std::nullopt;
  return answer;
}

std::optional<quillmark::app::CommandAnswer> AppHost::call(const std::string& name,
                                                           const quillmark::Json& args) {
  auto answer = dispatch(name, args);
  if (!answer) return std::nullopt;
  // Blocks with no time limit until the callback has set the value.
  return answer->get();
}

}  // namespace qmdev
