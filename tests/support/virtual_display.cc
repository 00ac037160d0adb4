/*
 * Starts Xvfb with the write end of a pipe and reads the display number from the other end, within
 * one time limit. Each failure on the way leaves the name empty.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace quillmark::testing {

namespace {

constexpr std::chrono::seconds kStartLimit{20};
constexpr std::chrono::seconds kStopLimit{20};

}  // namespace

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  xvfb_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                         "0", "1280x1024x24", "-nolisten", "tcp"},
                environment_with({}),
                ChildProcess::Options{.out_file = "/dev/null", .err_file = "/dev/null", .pass_fd = fds[1]});
  xvfb_->send_and_close("");
  // With this copy closed, a server that dies early ends the pipe, and the loop stops at once
  // instead of waiting out the limit.
  close(fds[1]);
  // The server writes its number and a line end once it accepts clients.
  const auto deadline = ChildProcess::Clock::now() + kStartLimit;
  std::string number;
  bool told = false;
  for (;;) {
    // Computed anew for each byte, so the limit covers the whole wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now());
    pollfd pfd{fds[0], POLLIN, 0};
    char c = 0;
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0 || read(fds[0], &c, 1) != 1) {
      break;
    }
    if (c == '\n') {
      told = true;
      break;
    }
    number += c;
  }
  close(fds[0]);
  // Only a number with its line end counts, since one cut short could name another display: "99\n"
  // gives ":99".
  if (told && !number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  // A server that outlasts the limit is killed when the xvfb_ member is destroyed.
  if (xvfb_ && xvfb_->started()) xvfb_->stop(SIGTERM, kStopLimit);
}

}  // namespace quillmark::testing
