// The yardstick for the start-up benchmark: a bare WebKitGTK window of the same size that serves the
// same embedded page from the same scheme, with nothing else. Prints "LOADED <resident KiB>" when the
// page has loaded; exits then only with --exit-on-load.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "shell/asset_table.h"
#include "shell/page_assets.h"
#include "shell/page_load_report.h"

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer) {
  auto served = quillmark::shell::serve_asset(quillmark::shell::page_assets().assets,
                                              webkit_uri_scheme_request_get_path(request));
  if (!served) {
    GError* error = g_error_new_literal(g_quark_from_static_string("bare"), 1, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, served->body.size(), served->content_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  bool exit_on_load = false;
  for (int i = 1; i < argc; ++i) exit_on_load |= std::strcmp(argv[i], "--exit-on-load") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "quillmark", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "quillmark");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 740, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  quillmark::testing::report_page_load(WEBKIT_WEB_VIEW(view), exit_on_load);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quillmark://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
}
