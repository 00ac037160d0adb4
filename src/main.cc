// The process entry: start-up does everything and never returns.
#include "shell/page_assets.h"
#include "shell/startup.h"

int main() {
  quillmark::shell::run(quillmark::shell::page_assets());
}
