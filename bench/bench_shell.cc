// Start-up of the window: time from process start to the page's load event, and the proportional memory
// (PSS) of the whole process tree (the program and the web and network processes WebKit starts for it)
// at that moment and 5 s later, beside the same figures for a bare WebKitGTK window serving the same page
// from the same scheme. Each start is a fresh process. Without a display the benchmark starts its own
// virtual one.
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
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process_group.h"
#include "support/virtual_display.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts `program` in a process group of its own, so that WebKit's processes go with it at the end.
pid_t spawn(const std::string& program, int out_fd, int err_fd) {
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The proportional set size of the whole tree, in KiB: shared pages are split among their users, so
// the figure adds up across processes.
long tree_pss_kib(pid_t root, int* processes) {
  long total = 0;
  const auto tree = quillmark::testing::process_tree(root);
  for (pid_t pid : tree) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.rfind("Pss:", 0) == 0) total += std::stol(line.substr(4));
    }
  }
  if (processes) *processes = static_cast<int>(tree.size());
  return total;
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
    display_.emplace();
    if (!display_->name().empty()) setenv("DISPLAY", display_->name().c_str(), 1);
  }
  ~Stage() {
    display_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::filesystem::path home_;
  std::optional<quillmark::testing::VirtualDisplay> display_;
};

struct Startup {
  double seconds = 0;
  long pss_at_load_kib = -1;
  long pss_later_kib = -1;
  int processes = 0;
};

constexpr std::chrono::seconds kSettle{5};

// One start of `program` until it reports the load event, then kSettle more.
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
      result.pss_at_load_kib = tree_pss_kib(pid, nullptr);
      std::this_thread::sleep_for(kSettle);
      result.pss_later_kib = tree_pss_kib(pid, &result.processes);
      break;
    }
  }
  close(out[0]);
  if (pid > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (result.pss_at_load_kib < 0) state.SkipWithError(("no load event from " + program).c_str());
  return result;
}

void BM_WindowStartupToLoad(benchmark::State& state) {
  Stage stage;
  Startup program_sum, bare_sum;
  start_once(QM_STARTUP_PROBE_PATH, state);  // the first run creates the profile; leave it out
  start_once(QM_BARE_WINDOW_PATH, state);
  for (auto _ : state) {
    // Alternating keeps drift in the machine's load from favouring one side.
    const Startup program = start_once(QM_STARTUP_PROBE_PATH, state);
    const Startup bare = start_once(QM_BARE_WINDOW_PATH, state);
    state.SetIterationTime(program.seconds);
    for (auto [sum, one] : {std::pair{&program_sum, &program}, std::pair{&bare_sum, &bare}}) {
      sum->seconds += one->seconds;
      sum->pss_at_load_kib += one->pss_at_load_kib;
      sum->pss_later_kib += one->pss_later_kib;
      sum->processes = one->processes;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["quillmark_ms"] = 1000 * program_sum.seconds / n;
  state.counters["bare_ms"] = 1000 * bare_sum.seconds / n;
  state.counters["time_ratio"] = program_sum.seconds / bare_sum.seconds;
  state.counters["quillmark_pss_load_kib"] = program_sum.pss_at_load_kib / n;
  state.counters["bare_pss_load_kib"] = bare_sum.pss_at_load_kib / n;
  state.counters["pss_load_ratio"] =
      static_cast<double>(program_sum.pss_at_load_kib) / static_cast<double>(bare_sum.pss_at_load_kib);
  state.counters["quillmark_pss_5s_kib"] = program_sum.pss_later_kib / n;
  state.counters["bare_pss_5s_kib"] = bare_sum.pss_later_kib / n;
  state.counters["pss_5s_ratio"] =
      static_cast<double>(program_sum.pss_later_kib) / static_cast<double>(bare_sum.pss_later_kib);
  state.counters["quillmark_processes"] = program_sum.processes;
  state.counters["bare_processes"] = bare_sum.processes;
}
BENCHMARK(BM_WindowStartupToLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
