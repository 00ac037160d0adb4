// The one handler of the page's command calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/runtime.h"
#include "common/json.h"
#include "common/result.h"

namespace quillmark::app {

// The answer of a call: a JSON value, or one sentence that rejects the call.
using CommandAnswer = Result<Json>;
// Called exactly once per known command; for the asynchronous commands on a worker thread.
using CommandReply = std::function<void(CommandAnswer)>;

// Runs the named command. The three synchronous commands (import_config, restore_config, restore_points)
// answer before this returns; the three asynchronous ones (app_status, preview_config, discover_models)
// are started on the runtime's workers. Returns false, without answering, when the name is unknown.
bool dispatch_command(AppState& state, Runtime& runtime, std::string_view name, const Json& args,
                      CommandReply reply);

// The shell's own refusal of an unknown command: "Command {} not found".
std::string command_not_found_text(std::string_view name);

}  // namespace quillmark::app
