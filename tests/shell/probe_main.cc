// A test and benchmark build of the shell: the same start-up, window and bridge as the program, plus
//  - a command "probe_echo" answered from a runtime worker, in front of the real dispatcher;
//  - a message handler "qmtest" whose messages are printed as "REPORT <text>" on standard output;
//  - "LOADED <resident KiB>" printed when the page has loaded (and, with --exit-on-load, the exit);
//  - with --no-page, an embedded page without files, which the context creation refuses;
//  - with QM_PROBE_NO_THREADS=1, a runtime whose threads the system refuses, as when it is out of them;
//  - with QM_PROBE_WEBKIT=<major>.<minor>.<micro>, that WebKitGTK version in place of the one loaded;
//  - with QM_PROBE_LISTENER=<port> in the environment, the page learns a loopback listener of the test's
//    own (window.__qmProbeListener) at which it aims its connection hints.
// It stops itself after 60 seconds if nothing ends it first.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "shell/page_load_report.h"
#include "shell/startup.h"

namespace quillmark::shell {
const EmbeddedPage& QM_PROBE_PAGE();
}

namespace {

using quillmark::Json;

bool exit_on_load = false;
bool no_page = false;

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("REPORT %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    exit_on_load |= std::strcmp(argv[i], "--exit-on-load") == 0;
    no_page |= std::strcmp(argv[i], "--no-page") == 0;
  }
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        std::printf("TIMEOUT\n");
        std::fflush(stdout);
        _exit(3);
      },
      nullptr);

  const std::thread::id main_thread = std::this_thread::get_id();
  quillmark::shell::ShellHooks hooks;
  hooks.make_handler = [main_thread](quillmark::app::AppState& state, quillmark::app::Runtime& runtime) {
    return quillmark::shell::CommandHandler(
        [&state, &runtime, main_thread](std::string_view name, const Json& args,
                                        quillmark::app::CommandReply reply) {
          if (name == "probe_echo") {
            runtime.spawn([args, reply = std::move(reply), main_thread] {
              reply(Json{{"args", args}, {"onWorker", std::this_thread::get_id() != main_thread}});
            });
            return true;
          }
          return quillmark::app::dispatch_command(state, runtime, name, args, std::move(reply));
        });
  };
  if (const char* no_threads = std::getenv("QM_PROBE_NO_THREADS"); no_threads && *no_threads == '1') {
    hooks.start_runtime = []() -> quillmark::Result<std::unique_ptr<quillmark::app::Runtime>> {
      return quillmark::fail(std::strerror(EAGAIN));
    };
  }
  if (const char* webkit = std::getenv("QM_PROBE_WEBKIT")) {
    quillmark::shell::SemanticVersion version;
    if (std::sscanf(webkit, "%d.%d.%d", &version.major, &version.minor, &version.patch) == 3) {
      hooks.runtime_version = [version] { return version; };
    }
  }
  hooks.window_built = [](GtkWindow*, WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(manager, "script-message-received::qmtest", G_CALLBACK(on_report), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "qmtest");
    quillmark::testing::report_page_load(view, exit_on_load);
    if (const char* port = std::getenv("QM_PROBE_LISTENER"); port && *port) {
      const std::string source =
          "window.__qmProbeListener = 'http://127.0.0.1:" + std::to_string(std::atoi(port)) + "/';";
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, script);
      webkit_user_script_unref(script);
    }
  };
  static const quillmark::shell::EmbeddedPage empty_page{};
  quillmark::shell::run(no_page ? empty_page : quillmark::shell::QM_PROBE_PAGE(), hooks);
}
