// The process entry. The window shell takes over start-up when it is built in; this build only checks
// that the client locations can be found and reports them.
#include <cstdio>
#include <iostream>

#include "app/client_locations.h"

int main() {
  auto locations = quillmark::app::discover_client_locations(quillmark::platform::Environment::process());
  if (!locations) {
    std::cerr << locations.error() << "\n";
    return 1;
  }
  std::cout << "quillmark 0.1.6: client locations found; the window is not part of this build.\n";
  return 0;
}
