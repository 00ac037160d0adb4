/*
 * Prints the process's resident memory at each finished load of the view; the exit flag travels
 * inside the signal's user-data pointer, and the flush must precede _exit, which drops buffered
 * output.
 */
#include "page_load_report.h"

#include <unistd.h>

#include <cstdio>

#include "support/proc_status.h"

namespace quillmark::testing {

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer exit_on_load) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("LOADED %ld\n", own_status_kib("VmRSS"));
  std::fflush(stdout);
  if (GPOINTER_TO_INT(exit_on_load) != 0) _exit(0);
}

}  // namespace

void report_page_load(WebKitWebView* view, bool exit_on_load) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), GINT_TO_POINTER(exit_on_load ? 1 : 0));
}

}  // namespace quillmark::testing
