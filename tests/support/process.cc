/*
 * Spawns a child with its standard streams on pipes and moves the bytes from a single thread. pump
 * is the heart of it: one poll over the open pipes, one read or write for each that is ready, and
 * a descriptor set to -1 once its stream has ended. wait and stop are loops around pump that end
 * in reap, which stores the exit code; that stored code tells later calls and the destructor that
 * the pid is no longer theirs to wait for or signal.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace quillmark::testing {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    // Splits at the first '=', so a value may hold more of them: "A=b=c" gives the name A and the
    // value "b=c".
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value == kUnset) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           Options options) {
  // posix_spawn takes arrays of mutable char pointers ended by a null, so the strings are copied;
  // the copies must not change once their pointers are taken.
  std::vector<std::string> args = argv, env = environment;
  std::vector<char*> argp, envp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on 0 stays open in the child, while the pipe ends under their original numbers
  // close on exec. A second open write end in the child would keep its input from ever ending.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  const auto route = [&actions](int fd, int pipe_end, const std::filesystem::path& file) {
    if (file.empty()) {
      posix_spawn_file_actions_adddup2(&actions, pipe_end, fd);
    } else {
      posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
  };
  // The output pipes are made even when a file is named; their unused ends are closed further
  // down.
  route(1, out[1], options.out_file);
  route(2, err[1], options.err_file);
  // A descriptor duplicated onto itself loses close-on-exec in the child.
  if (options.pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.pass_fd, options.pass_fd);
  if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: while this process held a write end, reading would never
  // meet the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // A stream that goes to a file has no pipe to read.
  if (!options.out_file.empty()) {
    close(out_);
    out_ = -1;
  }
  if (!options.err_file.empty()) {
    close(err_);
    err_ = -1;
  }
}

ChildProcess::~ChildProcess() {
  // Once an exit code is stored the pid has been reaped and may belong to another process, so it
  // must not be signalled.
  if (pid_ > 0 && !exit_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

void ChildProcess::send_and_close(std::string input) {
  input_ = std::move(input);
  written_ = 0;
  // With nothing to write, pump would not watch this pipe and so would not close it.
  if (input_.empty() && in_ >= 0) {
    close(in_);
    in_ = -1;
  }
}

bool ChildProcess::pump(std::optional<Clock::time_point> deadline) {
  int timeout = -1;
  if (deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // Less than a whole millisecond rounds down to 0 and counts as time up.
    if (left <= 0) return false;
    timeout = static_cast<int>(left);
  }
  // Standard input is watched only while there is something to write to it.
  const int pending_in = written_ < input_.size() ? in_ : -1;
  if (!watching()) return false;
  // poll skips negative descriptors, so closed streams can keep their slots and the indexes stay
  // fixed.
  pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {pending_in, POLLOUT, 0}};
  if (poll(fds, 3, timeout) <= 0) return false;
  int* const reads[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    // A hang-up must lead to a read too: that read returns what is left, or 0 at the end, which
    // closes the stream.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[65536];
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n <= 0) {
      close(*reads[i]);
      *reads[i] = -1;
    } else {
      (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (pending_in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
    const ssize_t n = write(in_, input_.data() + written_, input_.size() - written_);
    if (n > 0) written_ += static_cast<std::size_t>(n);
    // A failed write, for example after the child closed its input, drops the rest instead of
    // trying again.
    if (n <= 0 || written_ == input_.size()) {
      close(in_);
      in_ = -1;
      input_.clear();
      written_ = 0;
    }
  }
  return watching();
}

int ChildProcess::reap(int status) {
  // An exit with 3 gives 3; SIGKILL, number 9, gives -10, so negative codes never clash with real
  // ones.
  exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
  return *exit_;
}

int ChildProcess::wait() {
  if (exit_) return *exit_;
  // Output is drained before waiting, since a child blocked on a full pipe would not end. A child
  // that reads to the end of its input needs send_and_close first.
  while (pump(std::nullopt)) {
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  return reap(status);
}

std::optional<int> ChildProcess::stop(int signal, std::chrono::milliseconds limit) {
  if (exit_) return exit_;
  kill(pid_, signal);
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    // Success here has already reaped the child, so the status must go through reap before
    // returning. The drain gives up after 100 ms of silence, as a grandchild may still hold the
    // pipes open.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // What the child wrote before it ended is still in the pipes.
      while (pump(Clock::now() + std::chrono::milliseconds(100))) {
      }
      return reap(status);
    }
    // Reads what comes meanwhile; with nothing left to watch, only waits.
    if (watching()) {
      pump(Clock::now() + std::chrono::milliseconds(50));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // The child still runs and no code is stored, so wait, another stop or the destructor can still
  // deal with it.
  return std::nullopt;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::string& input) {
  ChildProcess child(argv, environment_with(env));
  if (!child.started()) throw std::runtime_error("spawn failed: " + argv.front());
  child.send_and_close(input);
  const int code = child.wait();
  // Folds the codes for signals, such as -10, into a plain -1.
  return {code < 0 ? -1 : code, std::move(child.out), std::move(child.err)};
}

}  // namespace quillmark::testing
