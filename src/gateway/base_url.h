// The rules for a station's base URL.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::gateway {

// The base URL as the program uses it, or the sentence that refuses the input.
Result<std::string> normalize_base_url(std::string_view input);

}  // namespace quillmark::gateway
