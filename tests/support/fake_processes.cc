/*
 * Answers process runs from a table keyed by program path and records the requests, with one mutex
 * around both so that runs may come from several threads.
 */
#include "support/fake_processes.h"

namespace quillmark::testing {

void ScriptedProcesses::answer(const std::filesystem::path& program, platform::CapturedRun run) {
  std::lock_guard lock(mutex_);
  answers_[program] = std::move(run);
}

void ScriptedProcesses::prints(const std::filesystem::path& program, std::string output) {
  platform::CapturedRun run;
  run.outcome = platform::CapturedRun::Outcome::Exited;
  run.exit_code = 0;
  run.output = std::move(output);
  // answer() takes the lock itself; holding mutex_ here would deadlock.
  answer(program, std::move(run));
}

platform::CapturedRun ScriptedProcesses::run_captured(const platform::CaptureRequest& request) {
  std::lock_guard lock(mutex_);
  // Recorded before the lookup, so runs that get the fallback are listed too.
  requests_.push_back(request);
  auto it = answers_.find(request.program);
  return it == answers_.end() ? fallback : it->second;
}

std::vector<platform::CaptureRequest> ScriptedProcesses::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace quillmark::testing
