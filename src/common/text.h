// Small text helpers shared across layers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmark {

// Replaces every "{}" in order with the next argument; extra placeholders stay as written.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the longest prefix that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of a Unicode scalar value.
void append_utf8(std::string& out, std::uint32_t code_point);

// The length in bytes of the leading run of Unicode white space (the White_Space property); the run ends at
// the first ill-formed sequence.
std::size_t leading_white_space(std::string_view text);

}  // namespace quillmark

namespace quillmark {

struct LineColumn {
  std::size_t line;    // from 1
  std::size_t column;  // from 1, in Unicode scalar values
};

// Line: 1 plus the line feeds before `offset`. Column: 1 plus the characters (not bytes) since the last
// line feed. An offset past the end counts as the end; CR and a byte-order mark count as characters.
LineColumn line_column_at(std::string_view text, std::size_t offset);

}  // namespace quillmark
