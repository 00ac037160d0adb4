// The rule for a pasted API key.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::app {

inline constexpr std::size_t kMaxApiKeyBytes = 4096;
inline constexpr const char* kBadApiKey = "请粘贴完整的 API 密钥，密钥中不能包含空格或换行。";

// True for the Unicode White_Space code points.
bool is_unicode_white_space(char32_t c);

// `text` without leading and trailing Unicode White_Space. The text must be valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);

// The trimmed key, or the key sentence when it is empty, longer than 4096 bytes, or holds white space
// or a control character.
Result<std::string> check_api_key(std::string_view pasted);

}  // namespace quillmark::app
