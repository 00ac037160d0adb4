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

// The name of the script message handler the bridge script posts to.
inline constexpr const char* kBridgeHandlerName = "quillmark";

// The script run at document start in the page: it defines window.__QUILLMARK__ (the marker the page
// tests) with invoke(name, args), which resolves with the answer and rejects with the refusal text.
std::string_view bridge_script();

// Adds the bridge script and the message handler with reply to `manager`. `handler` must outlive it.
void install_bridge(WebKitUserContentManager* manager, const CommandHandler* handler);

}  // namespace quillmark::shell
