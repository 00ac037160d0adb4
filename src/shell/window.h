// The window "main" with its web view: the embedded page over the asset scheme, the bridge, and the
// refusal of everything the page does not need.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "common/result.h"
#include "platform/platform.h"
#include "shell/app_context.h"
#include "shell/bridge.h"

namespace quillmark::shell {

// Called once the window and its web view exist, before the page loads (test and benchmark builds).
using WindowBuilt = std::function<void(GtkWindow* window, WebKitWebView* view)>;

struct MainWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Builds and shows the window for `context` and starts loading the page. GTK must be initialised;
// `context` and `handler` must outlive the window; the web profile's folder is found from the services'
// environment and made in their file system. The error is the shell's own text.
Result<MainWindow> build_main_window(const AppContext& context, const platform::Platform& services,
                                     const CommandHandler* handler, const WindowBuilt& window_built);

}  // namespace quillmark::shell
