// Figures the kernel keeps about the calling process, for tests and benchmarks that measure memory.
#pragma once

#include <string_view>

namespace quillmark::testing {

// The value of `field` (for example "VmRSS" or "VmSize") in /proc/self/status, in KiB; -1 when the line
// is missing.
long own_status_kib(std::string_view field);

}  // namespace quillmark::testing
