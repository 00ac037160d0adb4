// UTF-8 text basics shared by every layer: validation, decoding, Unicode white space and the byte-order mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmark {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, std::uint32_t code_point);

// Decodes the scalar value that starts at `i` and moves `i` past it; an ill-formed byte reads as U+FFFD
// and `i` moves by one.
char32_t next_scalar(std::string_view text, std::size_t& i);

// True for the Unicode White_Space code points.
bool is_unicode_white_space(char32_t c);

// True for U+0000 to U+001F and U+007F to U+009F.
bool is_control_character(char32_t c);

// The length in bytes of the leading run of Unicode white space; the run ends at the first ill-formed
// sequence.
std::size_t leading_white_space(std::string_view text);

// True when the text is empty or holds only Unicode white space (a byte-order mark is not white space).
bool is_blank(std::string_view text);

// `text` without leading and trailing Unicode white space; an ill-formed sequence stops the trimming
// on its side.
std::string_view trim_unicode_white_space(std::string_view text);

// True when well-formed UTF-8 `text` holds a control character.
bool has_control_character(std::string_view text);

// The text without one leading byte-order mark.
std::string_view skip_byte_order_mark(std::string_view text);

// The text without every leading byte-order mark (some editors write several).
std::string_view skip_byte_order_marks(std::string_view text);

}  // namespace quillmark
