// Fakes of the platform services that tests of the layers above hand in, and one place that holds a set
// of them as a platform::Platform.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/fake_environment.h"

namespace quillmark::testing {

// A clock that stands still until the test moves it.
class FakeClock final : public platform::Clock {
 public:
  std::uint64_t unix_nanos() const override { return nanos; }
  MonotonicTime monotonic_now() const override { return now; }

  std::uint64_t nanos = 1'750'000'000'000'000'000ull;
  MonotonicTime now{std::chrono::hours(1)};
};

// Policy values held per hive and key; a key that was never set cannot be opened.
class FakePolicySource final : public platform::PolicySource {
 public:
  void set(platform::PolicyHive hive, std::string key, std::vector<platform::PolicyValue> values) {
    keys_[{hive, std::move(key)}] = std::move(values);
  }

  std::optional<std::vector<platform::PolicyValue>> values(platform::PolicyHive hive,
                                                           std::string_view key) const override {
    auto found = keys_.find({hive, std::string(key)});
    if (found == keys_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::pair<platform::PolicyHive, std::string>, std::vector<platform::PolicyValue>> keys_;
};

// Answers runs from a queue in order (a run that failed to start once the queue is empty) and keeps
// every request it was given. Safe to call from several threads.
class FakeProcesses final : public platform::Processes {
 public:
  void answer(platform::CapturedRun run) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(run));
  }

  std::vector<platform::CaptureRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  platform::CapturedRun run_captured(const platform::CaptureRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty()) return platform::CapturedRun{};
    platform::CapturedRun run = std::move(answers_.front());
    answers_.pop_front();
    return run;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<platform::CapturedRun> answers_;
  std::vector<platform::CaptureRequest> requests_;
};

// The fakes a test may arrange, and the platform made of them with the file system and clock it chooses
// (the real ones unless it passes others).
struct PlatformFakes {
  FakeEnvironment environment;
  FakeProcesses processes;
  FakePolicySource policy;

  platform::Platform with(platform::FileSystem& files = platform::FileSystem::posix(),
                          const platform::Clock& clock = platform::Clock::system()) {
    return platform::Platform{files, clock, environment, processes, policy};
  }
};

}  // namespace quillmark::testing
