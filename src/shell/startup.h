// The process start-up and its one fatal-error path.
#pragma once

#include <functional>
#include <memory>

#include "app/app_state.h"
#include "app/runtime.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/window.h"

namespace quillmark::shell {

// What a test or benchmark build of the shell may add; the shipped program passes nothing.
struct ShellHooks {
  // Makes the command handler in place of the dispatcher (which it may wrap).
  std::function<CommandHandler(app::AppState&, app::Runtime&)> make_handler;
  // Sees the window and its web view once they exist.
  WindowBuilt window_built;
  // Starts the asynchronous runtime in place of app::Runtime::start (a test build makes it fail).
  std::function<Result<std::unique_ptr<app::Runtime>>()> start_runtime;
  // The WebKitGTK version to check in place of the one loaded (a test build passes one too old).
  std::function<SemanticVersion()> runtime_version;
};

// The whole start-up: runtime check, client locations, state and dispatcher, the context on its own
// thread, the window, then the event loop. Ends the process; never returns.
[[noreturn]] void run(const EmbeddedPage& page, const ShellHooks& hooks = {});

}  // namespace quillmark::shell
