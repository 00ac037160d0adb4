#include "shell/bridge.h"

#include <memory>
#include <string>

#include "formats/json/json_reader.h"

namespace quillmark::shell {

namespace {

// The name of the script message handler the bridge script posts to.
constexpr const char* kBridgeHandlerName = "quillmark";

// Answers travel as one JSON text, {"ok": value} or {"err": text}, which the page script unwraps: the
// promise then rejects with the plain text the command gave, never with an Error object.
constexpr std::string_view kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.quillmark;
  const invoke = (name, args) =>
    handler.postMessage(JSON.stringify({ name: String(name), args: args === undefined ? {} : args })).then(
      (text) => {
        const answer = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(answer, "ok")) return answer.ok;
        throw answer.err;
      });
  Object.defineProperty(window, "__QUILLMARK__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

// One reply in flight. WebKit objects may be touched only on the main thread, while command answers
// arrive on worker threads: everything that reaches WebKit is handed to the default main context first,
// including the release of a reply that was never answered.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    struct Release {
      WebKitScriptMessageReply* reply;
      JSCContext* context;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* release = static_cast<Release*>(data);
          g_object_unref(release->context);
          webkit_script_message_reply_unref(release->reply);
          return G_SOURCE_REMOVE;
        },
        new Release{reply_, context_}, [](gpointer data) { delete static_cast<Release*>(data); });
  }

  // Sends the answer from whichever thread calls this.
  static void answer(std::shared_ptr<PendingReply> pending, app::CommandAnswer result) {
    Json envelope = Json::object();
    if (result) {
      envelope["ok"] = std::move(*result);
    } else {
      envelope["err"] = std::move(result.error());
    }
    struct Answer {
      std::shared_ptr<PendingReply> pending;
      std::string text;
    };
    auto* message =
        new Answer{std::move(pending), envelope.dump(-1, ' ', false, Json::error_handler_t::replace)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* message = static_cast<Answer*>(data);
          JSCValue* value = jsc_value_new_string(message->pending->context_, message->text.c_str());
          webkit_script_message_reply_return_value(message->pending->reply_, value);
          g_object_unref(value);
          return G_SOURCE_REMOVE;
        },
        message, [](gpointer data) { delete static_cast<Answer*>(data); });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// How many members of the call object carry `key`: an envelope that names the command or its arguments
// twice is no call.
std::size_t members_named(const Json& object, std::string_view key) {
  std::size_t count = 0;
  for (auto it = object.begin(); it != object.end(); ++it) count += it.key() == key ? 1 : 0;
  return count;
}

app::CommandAnswer refuse(std::string text) {
  return fail(std::move(text));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  const auto* handler = static_cast<const CommandHandler*>(user_data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    PendingReply::answer(pending, refuse("invalid command call"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  // Repeats are kept so that the argument decoders refuse a field given twice.
  auto call = formats::json::parse_json_keeping_repeats(raw);
  g_free(raw);
  if (!call || !call->value.is_object() || members_named(call->value, "name") != 1 ||
      !call->value["name"].is_string() || members_named(call->value, "args") != 1) {
    PendingReply::answer(pending, refuse("invalid command call"));
    return TRUE;
  }
  const std::string name = call->value["name"].get<std::string>();
  const Json& args = call->value["args"];
  if (!args.is_object()) {
    PendingReply::answer(pending, refuse("invalid args for command `" + name + "`: expected an object"));
    return TRUE;
  }
  const bool known = (*handler)(
      name, args, [pending](app::CommandAnswer result) { PendingReply::answer(pending, std::move(result)); });
  if (!known) PendingReply::answer(pending, refuse(app::command_not_found_text(name)));
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, const CommandHandler* handler) {
  const std::string script(kBridgeScript);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(manager, "script-message-with-reply-received::quillmark", G_CALLBACK(on_message),
                   const_cast<CommandHandler*>(handler));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName,
                                                                         nullptr);
}

}  // namespace quillmark::shell
