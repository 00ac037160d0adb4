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

void spawn_async(Runtime& runtime, CommandReply reply, std::function<CommandAnswer()> body) {
  runtime.spawn([reply = std::move(reply), body = std::move(body)] { reply(guarded(body)); });
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return fill("Command {} not found", {name}); }

bool dispatch_command(AppState& state, Runtime& runtime, std::string_view name, const Json& args,
                      CommandReply reply) {
  if (name == "app_status") {
    spawn_async(runtime, std::move(reply), [&state, &runtime] { return app_status(state, runtime); });
    return true;
  }
  // The asynchronous tasks decode their own arguments: the call is answered from the worker either way.
  if (name == "preview_config") {
    spawn_async(runtime, std::move(reply), [&state, &runtime, args]() -> CommandAnswer {
      auto input = parse_selection_input(args, "preview_config");
      if (!input) return fail(input.error());
      return preview_config(state, runtime, *input);
    });
    return true;
  }
  if (name == "discover_models") {
    spawn_async(runtime, std::move(reply), [&state, &runtime, args]() -> CommandAnswer {
      auto input = parse_discovery_input(args, "discover_models");
      if (!input) return fail(input.error());
      return discover_models(state, *input, runtime.http_options());
    });
    return true;
  }
  if (name == "import_config") {
    reply(guarded([&]() -> CommandAnswer {
      auto input = parse_selection_input(args, "import_config");
      if (!input) return fail(input.error());
      return import_config(state, *input);
    }));
    return true;
  }
  if (name == "restore_config") {
    reply(guarded([&]() -> CommandAnswer {
      auto client = parse_client_argument(args, "restore_config");
      if (!client) return fail(client.error());
      auto review_id = parse_text_argument(args, "restore_config", "reviewId");
      if (!review_id) return fail(review_id.error());
      auto overwrite = parse_bool_argument(args, "restore_config", "overwriteModified");
      if (!overwrite) return fail(overwrite.error());
      return restore_config(state, *client, *review_id, *overwrite);
    }));
    return true;
  }
  if (name == "restore_points") {
    reply(guarded([&] { return restore_points(state); }));
    return true;
  }
  return false;
}

}  // namespace quillmark::app
