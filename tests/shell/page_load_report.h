// The start-up report that the start-up benchmark reads from the probe build of the shell and from the
// bare window it is compared with: "LOADED <resident KiB>" on standard output once the page has loaded.
#pragma once

#include <webkit2/webkit2.h>

namespace quillmark::testing {

// Prints the report when `view` has finished loading its page; with `exit_on_load`, the process then ends
// at once with code 0.
void report_page_load(WebKitWebView* view, bool exit_on_load);

}  // namespace quillmark::testing
