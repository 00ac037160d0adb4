// Starts programs for tests of the executables and collects what they print.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::testing {

inline constexpr const char* kUnset = "\x01unset";

// The current environment changed by `changes` ("NAME=value" entries; a value of kUnset removes the name).
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes);

// A program running beside the test, its standard input, output and error on pipes held here. The
// destructor kills and reaps a child that is still running.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    // Files that take standard output and error instead of the pipes, created or emptied, owner-only
    // ("/dev/null" discards); the pipe when empty. A file is the place for a long run that nobody pumps.
    std::filesystem::path out_file, err_file;
    int pass_fd = -1;  // a descriptor of the test that the child keeps under its own number
  };

  // Starts `argv[0]` (a path, not searched) with exactly `environment`.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               Options options);
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
      : ChildProcess(argv, environment, Options{}) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // Writes `input` to standard input while output is read, then closes it (at once when empty).
  void send_and_close(std::string input);

  // Moves bytes until the deadline (none: until something happens): output and error into `out` and `err`,
  // pending input out. False once the time is up or every pipe is closed.
  bool pump(std::optional<Clock::time_point> deadline);

  // Collects everything until the child closes its output, then waits for it: the exit code, or
  // -1 - signal when a signal ended it.
  int wait();

  // Sends `signal` and waits until `limit` for the end: the answer of `wait`, or nothing on time-out.
  std::optional<int> stop(int signal, std::chrono::milliseconds limit);

  std::string out;
  std::string err;

 private:
  int reap(int status);
  // Whether a pipe is still open to read, or input is still waiting to be written.
  bool watching() const { return out_ >= 0 || err_ >= 0 || (in_ >= 0 && written_ < input_.size()); }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string input_;
  std::size_t written_ = 0;
  std::optional<int> exit_;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` to its end with the current environment changed by `env`, standard input from `input`.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {}, const std::string& input = "");

}  // namespace quillmark::testing
