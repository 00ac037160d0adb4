// An X server of the caller's own, for the window tests and the start-up benchmark: Xvfb with one
// 1280x1024 screen and no TCP picks a free display number itself and tells it, so that runs side by side
// never share a screen, and its windows, by accident.
#pragma once

#include <optional>
#include <string>

#include "support/process.h"

namespace quillmark::testing {

class VirtualDisplay {
 public:
  // Starts the server and waits until it tells its number.
  VirtualDisplay();
  // Ends the server.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The value for DISPLAY (":<number>"), or "" when the server did not start.
  const std::string& name() const { return name_; }

 private:
  std::optional<ChildProcess> xvfb_;
  std::string name_;
};

}  // namespace quillmark::testing
