#include "app/dispatcher.h"

#include <array>
#include <exception>

#include "app/command_args.h"
#include "app/commands.h"
#include "common/text.h"

namespace quillmark::app {

namespace {

// Nothing may escape a command body: an unexpected exception answers the state sentence (and has
// poisoned any lock it unwound through).
template <typename F>
CommandAnswer guarded(F body) {
  try {
    return body();
  } catch (...) {
    return fail(kStateBroken);
  }
}

// One command of the page. A synchronous body runs on the calling thread; any other runs on a worker and
// decodes its own arguments there, so that the call is answered from the worker either way.
struct CommandEntry {
  std::string_view name;
  bool synchronous;
  CommandAnswer (*body)(AppState& state, Runtime& runtime, const Json& args);
};

CommandAnswer run_app_status(AppState& state, Runtime& runtime, const Json&) {
  return app_status(state, runtime);
}

CommandAnswer run_preview_config(AppState& state, Runtime& runtime, const Json& args) {
  auto input = parse_selection_input(args, "preview_config");
  if (!input) return fail(input.error());
  return preview_config(state, runtime, *input);
}

CommandAnswer run_discover_models(AppState& state, Runtime& runtime, const Json& args) {
  auto input = parse_discovery_input(args, "discover_models");
  if (!input) return fail(input.error());
  return discover_models(state, *input, runtime.http_options());
}

CommandAnswer run_import_config(AppState& state, Runtime&, const Json& args) {
  auto input = parse_selection_input(args, "import_config");
  if (!input) return fail(input.error());
  return import_config(state, *input);
}

CommandAnswer run_restore_config(AppState& state, Runtime&, const Json& args) {
  auto client = parse_client_argument(args, "restore_config");
  if (!client) return fail(client.error());
  auto review_id = parse_text_argument(args, "restore_config", "reviewId");
  if (!review_id) return fail(review_id.error());
  auto overwrite = parse_bool_argument(args, "restore_config", "overwriteModified");
  if (!overwrite) return fail(overwrite.error());
  return restore_config(state, *client, *review_id, *overwrite);
}

CommandAnswer run_restore_points(AppState& state, Runtime&, const Json&) {
  return restore_points(state);
}

constexpr std::array<CommandEntry, 6> kCommands = {{
    {"app_status", false, run_app_status},
    {"preview_config", false, run_preview_config},
    {"discover_models", false, run_discover_models},
    {"import_config", true, run_import_config},
    {"restore_config", true, run_restore_config},
    {"restore_points", true, run_restore_points},
}};

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return fill("Command {} not found", {name});
}

bool dispatch_command(AppState& state, Runtime& runtime, std::string_view name, const Json& args,
                      CommandReply reply) {
  for (const CommandEntry& command : kCommands) {
    if (command.name != name) continue;
    if (command.synchronous) {
      reply(guarded([&] { return command.body(state, runtime, args); }));
    } else {
      runtime.spawn([reply = std::move(reply), body = command.body, &state, &runtime, args] {
        reply(guarded([&] { return body(state, runtime, args); }));
      });
    }
    return true;
  }
  return false;
}

}  // namespace quillmark::app
