// A child process (qmdev hold-lock) that holds the write lock of a home until its standard input closes,
// standing for a second copy of the program in the middle of an import.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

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

  // Closes the child's input and waits for it; its wait status.
  int finish();

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  int status_ = -1;
};

}  // namespace quillmark::testing
