// The rules for a station's base URL.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::gateway {

// The base URL as the program uses it, or the sentence that refuses the input: trimmed, parsed as an
// absolute URL, https (or http to this machine's loopback names only), without credentials, query or
// fragment, not ending in an endpoint path, with one final "/v1" and every final "/" removed.
Result<std::string> normalize_base_url(std::string_view input);

}  // namespace quillmark::gateway
