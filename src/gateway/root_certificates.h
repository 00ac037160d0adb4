// The public root certificates the HTTP client trusts, built into the program.
#pragma once

#include <string_view>

namespace quillmark::gateway {

// The roots as one PEM bundle, taken from the build machine's CA certificate set when the program was built.
std::string_view builtin_root_certificates();

}  // namespace quillmark::gateway
