// Start-up of the window: time from process start to the page's load event, and the resident memory of
// the program's own process at that moment, beside the same figures for a bare WebKitGTK window serving
// the same page from the same scheme. Without a display the benchmark starts its own virtual one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::string& program, int out_fd, int err_fd) {
  std::string path = program;
  char* argv[] = {path.data(), const_cast<char*>("--exit-on-load"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A virtual display for the runs, when there is none, and a private home for the web view profiles.
class Stage {
 public:
  Stage() {
    char pattern[] = "/tmp/quillmark-bench-XXXXXX";
    home_ = mkdtemp(pattern);
    setenv("HOME", home_.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA"})
      unsetenv(name);
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string fd_text = std::to_string(fds[1]);
    char* argv[] = {const_cast<char*>("/usr/bin/Xvfb"),
                    const_cast<char*>("-displayfd"),
                    const_cast<char*>(fd_text.c_str()),
                    const_cast<char*>("-screen"),
                    const_cast<char*>("0"),
                    const_cast<char*>("1280x1024x24"),
                    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);  // clears close-on-exec in the child
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&xvfb_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    pollfd pfd{fds[0], POLLIN, 0};
    while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~Stage() {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::filesystem::path home_;
  pid_t xvfb_ = -1;
};

struct Startup {
  double seconds = 0;
  long resident_kib = -1;
};

// One start of `program` until it reports the load event.
Startup start_once(const std::string& program, benchmark::State& state) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::abort();
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto started = Clock::now();
  const pid_t pid = spawn(program, out[1], null_fd);
  close(out[1]);
  close(null_fd);
  std::string text;
  Startup result;
  pollfd pfd{out[0], POLLIN, 0};
  while (poll(&pfd, 1, 60000) > 0) {
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, n);
    const auto at = text.find("LOADED ");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
      result.resident_kib = std::stol(text.substr(at + 7));
      break;
    }
  }
  close(out[0]);
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (result.resident_kib < 0) state.SkipWithError(("no load event from " + program).c_str());
  return result;
}

void BM_WindowStartupToLoad(benchmark::State& state) {
  Stage stage;
  double program_s = 0, bare_s = 0, program_kib = 0, bare_kib = 0;
  start_once(QM_STARTUP_PROBE_PATH, state);  // the first run creates the profile; leave it out
  start_once(QM_BARE_WINDOW_PATH, state);
  for (auto _ : state) {
    // Alternating keeps drift in the machine's load from favouring one side.
    const Startup program = start_once(QM_STARTUP_PROBE_PATH, state);
    const Startup bare = start_once(QM_BARE_WINDOW_PATH, state);
    state.SetIterationTime(program.seconds);
    program_s += program.seconds;
    bare_s += bare.seconds;
    program_kib += program.resident_kib;
    bare_kib += bare.resident_kib;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["quillmark_ms"] = 1000 * program_s / n;
  state.counters["bare_ms"] = 1000 * bare_s / n;
  state.counters["time_ratio"] = program_s / bare_s;
  state.counters["quillmark_rss_kib"] = program_kib / n;
  state.counters["bare_rss_kib"] = bare_kib / n;
  state.counters["rss_ratio"] = program_kib / bare_kib;
}
BENCHMARK(BM_WindowStartupToLoad)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
