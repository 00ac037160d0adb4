// qmdev: a command-line door into the core for tests and for checking by hand. Each subcommand prints its
// answer on standard output and exits 0, or prints the error text and exits 1.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace qmdev {

using Handler = int (*)(const std::vector<std::string>& args);

// Registers a subcommand; use at namespace scope in any file under tests/tools/.
struct Registration {
  Registration(const char* name, const char* usage, Handler handler);
};

// The services every subcommand works through, built once: this machine's own, except that
// QM_FAULTS="write=2,crash=pending-written" makes the file work of this process fail or stop as told.
const quillmark::platform::Platform& services();

// Prints `text` as the answer of a subcommand that failed; 1, its exit code.
int refuse(const std::string& text);
// Reads all of standard input.
std::string read_stdin();
// Reads a whole file; exits 1 with a message when it cannot.
std::string read_file_or_exit(const std::string& path);

}  // namespace qmdev
