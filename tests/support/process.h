// Runs a program and collects what it printed, for tests of the executables.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillmark::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` with the current environment changed by `env` (a value of nullptr-like "\x01unset" removes
// the variable), standard input from `input`.
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          const std::string& input = "");

inline constexpr const char* kUnset = "\x01unset";

}  // namespace quillmark::testing
