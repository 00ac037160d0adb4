// The virtual display of a test program that opens windows: started before the first test and named in
// DISPLAY (WAYLAND_DISPLAY is cleared, so that GTK takes it), ended after the last. Register it once in
// the program: ::testing::AddGlobalTestEnvironment(new DisplayForTests). When the server does not start,
// DISPLAY is left as it was.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "support/virtual_display.h"

namespace quillmark::testing {

class DisplayForTests : public ::testing::Environment {
 public:
  void SetUp() override {
    display_.emplace();
    if (!display_->name().empty()) setenv("DISPLAY", display_->name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override { display_.reset(); }

 private:
  std::optional<VirtualDisplay> display_;
};

}  // namespace quillmark::testing
