// Unicode white space and control characters in UTF-8 text that is known to be well formed.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmark {

// Decodes the scalar value that starts at `i` of well-formed UTF-8 and moves `i` past it.
char32_t next_scalar(std::string_view text, std::size_t& i);

// True for the Unicode White_Space code points.
bool is_unicode_white_space(char32_t c);

// True for U+0000 to U+001F and U+007F to U+009F.
bool is_control_character(char32_t c);

// `text` without leading and trailing Unicode White_Space. The text must be well-formed UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);

// True when well-formed UTF-8 `text` holds a control character.
bool has_control_character(std::string_view text);

}  // namespace quillmark
