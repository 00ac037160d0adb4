// Starting a program and collecting what it prints, the way the installed-client probe runs "--version".
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::platform {

struct CapturedRun {
  enum class Outcome {
    Exited,         // ended by itself; `exit_code` holds its code
    FailedToStart,  // the program could not be started
    TimedOut,       // still running when the time was up; it was killed and reaped
    Killed,         // ended by a signal, or polling it failed (it was killed and reaped then)
  };
  Outcome outcome = Outcome::FailedToStart;
  int exit_code = -1;
  // What it wrote to standard output, at most `output_limit` + 1 bytes, so that a caller can tell output
  // that went past the limit; reading stops there and the child can no longer block on a full pipe.
  std::string output;
};

struct CaptureRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // without the program's own name
  // Set on top of the inherited environment.
  std::vector<std::pair<std::string, std::string>> extra_environment;
  // Killed (with everything it started) once this much time has passed since the start.
  std::chrono::milliseconds time_limit{2000};
  // How often the child is looked at while it runs.
  std::chrono::milliseconds poll_interval{20};
  std::size_t output_limit = 8192;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // Runs the program with standard input and standard error connected to nothing and standard output
  // captured. Never leaves a child or a grandchild behind: on every path the program's whole process
  // group is ended and the child reaped before this returns.
  virtual CapturedRun run_captured(const CaptureRequest& request) = 0;

  // The real one: posix_spawn, the child in a process group of its own.
  static Processes& posix();
};

}  // namespace quillmark::platform
