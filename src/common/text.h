// Small text helpers shared across layers.
#pragma once

#include <string>
#include <string_view>

namespace quillmark {

// Replaces every "{}" in order with the next argument; extra placeholders stay as written.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

struct LineColumn {
  std::size_t line;    // from 1
  std::size_t column;  // from 1, in Unicode scalar values
};

// Line: 1 plus the line feeds before `offset`. Column: 1 plus the characters (not bytes) since the last
// line feed. An offset past the end counts as the end; CR and a byte-order mark count as characters.
LineColumn line_column_at(std::string_view text, std::size_t offset);

}  // namespace quillmark
