/*
 * Drives the child through ChildProcess: reading pumps its pipes until a line end shows up, and
 * finishing closes its input, which is the child's signal to end.
 */
#include "support/lock_holder.h"

namespace quillmark::testing {

LockHolder::LockHolder(const std::filesystem::path& qmdev, const std::filesystem::path& home)
    : process_({qmdev.string(), "hold-lock"}, {"HOME=" + home.string(), "PATH=/usr/bin:/bin"}) {}

std::string LockHolder::first_line() {
  if (!process_.started()) return {};
  while (process_.out.find('\n') == std::string::npos && process_.pump(std::nullopt)) {
  }
  // Without a line end, npos makes this the whole output.
  return process_.out.substr(0, process_.out.find('\n'));
}

int LockHolder::finish() {
  if (!process_.started()) return -1;
  // A repeated call, as from the destructor, finds the input closed and gets the stored exit code.
  process_.send_and_close("");
  return process_.wait();
}

}  // namespace quillmark::testing
