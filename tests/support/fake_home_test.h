// A test fixture: a temporary home laid out as the program's defaults lay it out, on the platform fakes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/locations.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace quillmark::testing {

class FakeHomeTest : public ::testing::Test {
 public:
  TempDir home;
  PlatformFakes fakes;
  FakeEnvironment& env = fakes.environment;
  ScriptedProcesses& processes = fakes.processes;
  PolicyTable& policy = fakes.policy;
  platform::Platform platform = fakes.with();
  ClientLocations locations = build_locations_under(home.path());

  // Writes a file at an absolute path, creating its folders.
  void put(const std::filesystem::path& path, const std::string& text) const {
    home.write(path.string(), text);
  }
};

}  // namespace quillmark::testing
