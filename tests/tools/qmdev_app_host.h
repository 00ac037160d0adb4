// The application state and runtime that qmdev's command runners share (call, session, page-host).
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/runtime.h"
#include "common/json.h"

namespace qmdev {

// Built as the program builds it at start-up: the client locations found in this environment, on
// services(). The runtime also trusts the roots in QUILLMARK_TEST_EXTRA_CA, so that a test can reach its
// own HTTPS station; the program itself never reads that variable.
class AppHost {
 public:
  // Prints the locations' refusal and answers null when they are refused.
  static std::unique_ptr<AppHost> start();

  // Hands one command to the dispatcher; its answer comes through the future. Nothing when the name is
  // unknown.
  std::optional<std::future<quillmark::app::CommandAnswer>> dispatch(const std::string& name,
                                                                     const quillmark::Json& args);
  // The same, waiting for the answer.
  std::optional<quillmark::app::CommandAnswer> call(const std::string& name, const quillmark::Json& args);

 private:
  explicit AppHost(quillmark::ClientLocations locations);

  quillmark::app::AppState state_;
  quillmark::app::Runtime runtime_;
};

}  // namespace qmdev
