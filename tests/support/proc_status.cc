/*
 * Finds the line that starts with the field's name and a colon, so that "VmR" does not match
 * "VmRSS", and lets stol skip the blanks and stop at the unit.
 */
#include "support/proc_status.h"

#include <fstream>
#include <string>

namespace quillmark::testing {

long own_status_kib(std::string_view field) {
  const std::string prefix = std::string(field) + ":";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

}  // namespace quillmark::testing
