// Processes that are never started, for tests: each run answers what the test scripted for its program and
// records the request it was given.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/processes.h"

namespace quillmark::testing {

class ScriptedProcesses final : public platform::Processes {
 public:
  // The answer for a program that has none of its own: it could not be started.
  platform::CapturedRun fallback;

  // Scripts the answer for runs of `program`.
  void answer(const std::filesystem::path& program, platform::CapturedRun run);
  // The common case: the program exits 0 after printing `output`.
  void prints(const std::filesystem::path& program, std::string output);

  platform::CapturedRun run_captured(const platform::CaptureRequest& request) override;

  std::vector<platform::CaptureRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, platform::CapturedRun> answers_;
  std::vector<platform::CaptureRequest> requests_;
};

}  // namespace quillmark::testing
