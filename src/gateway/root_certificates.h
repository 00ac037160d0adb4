// The public root certificates the HTTP client trusts, built into the program.
#pragma once

#include <string_view>

namespace quillmark::gateway {

// The roots as one PEM bundle: the public set as the ca-certificates package ships it, one certificate per
// root, taken when the program was built (never the machine's merged store with its local additions).
std::string_view builtin_root_certificates();

}  // namespace quillmark::gateway
