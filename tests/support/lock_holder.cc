#include "support/lock_holder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace quillmark::testing {

LockHolder::LockHolder(const std::filesystem::path& qmdev, const std::filesystem::path& home) {
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return;
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string home_var = "HOME=" + home.string();
  std::vector<std::string> env = {home_var, "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = qmdev.string(), command = "hold-lock";
  char* argv[] = {program.data(), command.data(), nullptr};
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  stdin_ = to_child[1];
  stdout_ = from_child[0];
}

std::string LockHolder::first_line() {
  std::string line;
  if (stdout_ < 0) return line;
  char c;
  while (::read(stdout_, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

int LockHolder::finish() {
  if (stdin_ >= 0) ::close(std::exchange(stdin_, -1));
  if (pid_ > 0) ::waitpid(std::exchange(pid_, 0), &status_, 0);
  if (stdout_ >= 0) ::close(std::exchange(stdout_, -1));
  return status_;
}

}  // namespace quillmark::testing
