#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/size_math.h"
#include "platform/environment.h"
#include "platform/processes.h"

namespace quillmark::platform {

namespace {

using std::chrono::steady_clock;

// The inherited environment with `extra` set on top: a name given there replaces the inherited value.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (const auto& [name, value] : Environment::process().all_variables()) {
    const bool replaced =
        std::any_of(extra.begin(), extra.end(), [&](const auto& variable) { return variable.first == name; });
    if (!replaced) out.push_back(name + "=" + value);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The read end of the output pipe, owned here and non-blocking.
class OutputPipe {
 public:
  OutputPipe() = default;
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe() {
    close_read();
    close_write();
  }

  // Both ends close on exec, so that a program another thread starts meanwhile inherits neither; the
  // child gets the write end only through its own copy as standard output.
  bool open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read_ = ends[0];
    write_ = ends[1];
    // Only our end is non-blocking: the child's standard output keeps the blocking writes it expects.
    const int flags = ::fcntl(read_, F_GETFL);
    return flags >= 0 && ::fcntl(read_, F_SETFL, flags | O_NONBLOCK) == 0;
  }

  int read_end() const { return read_; }
  int write_end() const { return write_; }
  bool reading() const { return read_ >= 0; }

  void close_read() {
    if (read_ >= 0) ::close(std::exchange(read_, -1));
  }
  void close_write() {
    if (write_ >= 0) ::close(std::exchange(write_, -1));
  }

  // Takes what the pipe holds now, up to `wanted` bytes in all. Closes our end at the end of the output
  // and once `wanted` is reached: a writer that goes on then fails instead of blocking on a full pipe.
  void drain(std::string& output, std::size_t wanted) {
    char buffer[4096];
    while (reading()) {
      if (output.size() >= wanted) {
        close_read();
        return;
      }
      const std::size_t chunk = std::min(sizeof buffer, wanted - output.size());
      const ssize_t n = ::read(read_, buffer, chunk);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        close_read();
      } else if (errno == EINTR) {
        continue;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return;
      } else {
        close_read();
      }
    }
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

// Waits for data on the pipe (or just waits, once it is closed) for at most `wait`.
void wait_for_output(const OutputPipe& pipe, std::chrono::milliseconds wait) {
  const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
  if (pipe.reading()) {
    pollfd watched{pipe.read_end(), POLLIN, 0};
    (void)::poll(&watched, 1, timeout);
  } else {
    (void)::poll(nullptr, 0, timeout);
  }
}

enum class ChildState { Running, Ended, PollFailed };

// Looks at the child without reaping it: while it is an unreaped zombie its id cannot be reused, so the
// group can still be killed safely by that id.
ChildState look_at(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return ChildState::PollFailed;
    }
    return info.si_pid == 0 ? ChildState::Running : ChildState::Ended;
  }
}

// Kills whatever is left of the group (the child's own descendants included) and reaps the child.
// Answers the child's wait status, or nothing when it could not be reaped.
std::optional<int> end_group(pid_t pid) {
  (void)::kill(-pid, SIGKILL);
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return std::nullopt;
  }
}

class PosixProcesses final : public Processes {
 public:
  CapturedRun run_captured(const CaptureRequest& request) override {
    CapturedRun run;
    OutputPipe pipe;
    if (!pipe.open()) return run;

    std::vector<std::string> argument_texts;
    argument_texts.push_back(request.program.native());
    for (const std::string& argument : request.arguments) argument_texts.push_back(argument);
    std::vector<std::string> environment_texts = child_environment(request.extra_environment);
    std::vector<char*> argv = pointers_to(argument_texts);
    std::vector<char*> envp = pointers_to(environment_texts);

    const std::optional<pid_t> started = spawn(request.program, pipe.write_end(), argv, envp);
    // The child holds its own copy now; ours would keep the pipe open after the child is gone.
    pipe.close_write();
    if (!started) return run;
    const pid_t pid = *started;

    const std::size_t wanted = saturating_add(request.output_limit, 1);
    const auto deadline = steady_clock::now() + request.time_limit;
    std::optional<int> status;
    for (;;) {
      pipe.drain(run.output, wanted);
      const ChildState state = look_at(pid);
      if (state == ChildState::Ended) {
        status = end_group(pid);
        // What the child wrote before it ended is still in the pipe; a descendant that held the pipe
        // open is dead now, so nothing more can come.
        pipe.drain(run.output, wanted);
        run.outcome =
            status && WIFEXITED(*status) ? CapturedRun::Outcome::Exited : CapturedRun::Outcome::Killed;
        if (run.outcome == CapturedRun::Outcome::Exited) run.exit_code = WEXITSTATUS(*status);
        return run;
      }
      if (state == ChildState::PollFailed) {
        (void)end_group(pid);
        run.outcome = CapturedRun::Outcome::Killed;
        return run;
      }
      const auto now = steady_clock::now();
      if (now >= deadline) {
        (void)end_group(pid);
        run.outcome = CapturedRun::Outcome::TimedOut;
        return run;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      wait_for_output(pipe, std::min(request.poll_interval, left));
    }
  }

 private:
  // Starts the program directly (no shell) in a process group of its own, with standard input and
  // standard error on /dev/null and standard output on `output`.
  static std::optional<pid_t> spawn(const std::filesystem::path& program, int output,
                                    std::vector<char*>& argv, std::vector<char*>& envp) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return std::nullopt;
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    // A program we start must not inherit ignored or caught signals: closing the pipe ends a writer
    // through SIGPIPE, and the kill of the group must not be the only way it stops.
    for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2})
      sigaddset(&defaults, signal);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    bool ready = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                           POSIX_SPAWN_SETSIGMASK) == 0 &&
                 posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                 posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                 posix_spawnattr_setsigmask(&attributes, &no_mask) == 0;
    pid_t pid = -1;
    // A program that cannot be executed is reported here: the C library waits for the exec itself.
    if (ready)
      ready = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!ready) return std::nullopt;
    return pid;
  }
};

}  // namespace

Processes& Processes::posix() {
  static PosixProcesses processes;
  return processes;
}

}  // namespace quillmark::platform
