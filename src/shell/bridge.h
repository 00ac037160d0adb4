// The command bridge between the page and the native commands.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "app/dispatcher.h"
#include "common/json.h"

namespace quillmark::shell {

// Runs one command call; false when the name is unknown (the bridge then refuses it in its own words).
// The reply may be called on any thread, exactly once.
using CommandHandler = std::function<bool(std::string_view name, const Json& args, app::CommandReply reply)>;

// Adds the bridge script and the message handler with reply to `manager`. `handler` must outlive it.
void install_bridge(WebKitUserContentManager* manager, const CommandHandler* handler);

}  // namespace quillmark::shell
