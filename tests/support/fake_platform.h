// A clock for tests, and one place that holds a set of the platform fakes as a platform::Platform.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/platform.h"
#include "support/fake_environment.h"
#include "support/fake_policy_source.h"
#include "support/fake_processes.h"

namespace quillmark::testing {

// A clock that stands still until the test moves it.
class FakeClock final : public platform::Clock {
 public:
  std::uint64_t unix_nanos() const override { return nanos; }
  MonotonicTime monotonic_now() const override { return now; }

  std::uint64_t nanos = 1'750'000'000'000'000'000ull;
  MonotonicTime now{std::chrono::hours(1)};
};

// The fakes a test may arrange, and the platform made of them with the file system and clock it chooses
// (the real ones unless it passes others).
struct PlatformFakes {
  FakeEnvironment environment;
  ScriptedProcesses processes;
  PolicyTable policy;

  platform::Platform with(platform::FileSystem& files = platform::FileSystem::posix(),
                          const platform::Clock& clock = platform::Clock::system()) {
    return platform::Platform{files, clock, environment, processes, policy};
  }
};

}  // namespace quillmark::testing
