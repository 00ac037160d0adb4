// A child process (qmdev hold-lock) that holds the write lock of a home until its standard input closes,
// standing for a second copy of the program in the middle of an import.
#pragma once

#include <filesystem>
#include <string>

#include "support/process.h"

namespace quillmark::testing {

class LockHolder {
 public:
  // `qmdev` is the test tool's path; a child that cannot be started prints nothing.
  LockHolder(const std::filesystem::path& qmdev, const std::filesystem::path& home);
  ~LockHolder() { finish(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // What the child printed first ("locked" once it holds the lock).
  std::string first_line();

  // Closes the child's input and waits for it; its exit code (-1 - signal when a signal ended it).
  int finish();

 private:
  ChildProcess process_;
};

}  // namespace quillmark::testing
