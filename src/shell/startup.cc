#include "shell/startup.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "app/client_locations.h"
#include "common/text.h"
#include "platform/platform.h"

namespace quillmark::shell {

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// The fatal texts of start-up. Without WebKitGTK 4.1 at all the program cannot even be loaded, so the
// runtime sentence is only ever seen with one too old for the bridge.
constexpr const char* kRuntimeTooOldText =
    "此电脑的 WebKitGTK 4.1 版本为 {}，低于所需的 {}，暂时无法打开窗口。\n\n"
    "请用系统的软件包管理器安装或更新 WebKitGTK 4.1（Debian 和 Ubuntu 上的软件包为 libwebkit2gtk-4.1-0），"
    "然后重新打开 quillmark。连接器本身无需安装。";
constexpr std::string_view kStartFailedText = "无法启动 quillmark：{}";

// A version as it is written for people: its numbers joined with dots ("2.38.6", or "2.40").
std::string version_text(std::initializer_list<int> parts) {
  std::string text;
  for (const int part : parts) text += (text.empty() ? "" : ".") + std::to_string(part);
  return text;
}

// Ends the process without running static destructors: the runtime's workers may still hold state that
// those destructors would pull away under them.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

[[noreturn]] void internal_error(const std::string& text) {
  std::fprintf(stderr, "quillmark: %s\n", text.c_str());
  end_process(101);
}

// Builds the application context from the embedded page; runs on the context thread.
Result<std::unique_ptr<AppContext>> create_context(const EmbeddedPage& page) {
  auto context = build_app_context(page);
  if (!context) return fail(context.error());
  return std::make_unique<AppContext>(std::move(*context));
}

struct ContextJob {
  const EmbeddedPage* page;
  Result<std::unique_ptr<AppContext>> result = fail("the context thread did not run");
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = create_context(*job->page);
  } catch (const std::exception& error) {
    job->result = fail(error.what());
  }
  return nullptr;
}

std::unique_ptr<AppContext> create_context_on_thread(const EmbeddedPage& page) {
  ContextJob job{&page};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attributes, context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) internal_error(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result)
    internal_error("failed to create the generated application context: " + job.result.error());
  return std::move(*job.result);
}

// Only real displays: the fallback backends would, when no display is there, create folders in the
// user's home (a runtime directory under ~/.cache) before failing, and start-up must write nothing.
bool init_gtk() {
  gdk_set_allowed_backends("wayland,x11");
  return gtk_init_check(nullptr, nullptr);
}

std::string display_error() {
  const char* display = std::getenv("DISPLAY");
  return std::string("cannot open display: ") + (display ? display : "");
}

// Shows `text` in a modal error dialog titled "quillmark" (skipped without a display), writes it and a
// line break to standard error, and ends the process with exit code 1.
[[noreturn]] void show_fatal_error(std::string_view text) {
  const std::string owned(text);
  if (init_gtk()) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", owned.c_str());
    // GTK 3 message dialogs no longer draw the icon of their message type; the error icon is set by hand.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    gtk_widget_show(icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  std::fwrite(owned.data(), 1, owned.size(), stderr);
  std::fputc('\n', stderr);
  end_process(1);
}

}  // namespace

void run(const EmbeddedPage& page, const ShellHooks& hooks) {
  // 1. The runtime first: without a usable web view nothing else matters.
  const SemanticVersion webkit = hooks.runtime_version
                                     ? hooks.runtime_version()
                                     : SemanticVersion{static_cast<int>(webkit_get_major_version()),
                                                       static_cast<int>(webkit_get_minor_version()),
                                                       static_cast<int>(webkit_get_micro_version())};
  if (!runtime_supports_bridge(webkit)) {
    show_fatal_error(fill(kRuntimeTooOldText, {version_text({webkit.major, webkit.minor, webkit.patch}),
                                               version_text({kMinimumWebKit.major, kMinimumWebKit.minor})}));
  }

  // 2. The client locations are only computed here; nothing is written before the window exists.
  const platform::Platform services = platform::Platform::system();
  auto locations = app::discover_client_locations(services.environment);
  if (!locations) show_fatal_error(locations.error());

  // 3. The one state object, the runtime and the command handler live until the process ends.
  auto* state = new app::AppState(services, std::move(*locations));
  // Without its threads no command could ever answer; like the context thread, a failure here ends the
  // start-up with an internal error rather than an abort.
  auto started = hooks.start_runtime ? hooks.start_runtime() : app::Runtime::start();
  if (!started) internal_error("unable to start the worker threads: " + started.error());
  app::Runtime* runtime = started->release();
  auto* handler = new CommandHandler(
      hooks.make_handler ? hooks.make_handler(*state, *runtime)
                         : CommandHandler([state, runtime](std::string_view name, const Json& args,
                                                           app::CommandReply reply) {
                             return app::dispatch_command(*state, *runtime, name, args, std::move(reply));
                           }));

  // 4. The context is built on a thread of its own with a large stack.
  std::unique_ptr<AppContext> context = create_context_on_thread(page);

  // 5. The application: GTK, then the window "main" with its web view.
  g_set_prgname(std::string(kProductName).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  if (!init_gtk()) show_fatal_error(fill(kStartFailedText, {display_error()}));
  auto window = build_main_window(*context, services, handler, hooks.window_built);
  if (!window) show_fatal_error(fill(kStartFailedText, {window.error()}));
  context.release();  // owned by the window for the rest of the run

  // 6. The event loop runs until the window is closed.
  gtk_main();
  end_process(0);
}

}  // namespace quillmark::shell
