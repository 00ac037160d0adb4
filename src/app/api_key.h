// The rule for a pasted API key.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::app {

// The trimmed key, or the key sentence when it is empty, longer than 4096 bytes, or holds white space
// or a control character.
Result<std::string> check_api_key(std::string_view pasted);

}  // namespace quillmark::app
