// Small text helpers shared across layers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Replaces every "{}" in order with the next argument; extra placeholders stay as written.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// The items in order with `separator` between each two.
std::string join(const std::vector<std::string>& items, std::string_view separator);

struct LineColumn {
  std::size_t line;    // from 1
  std::size_t column;  // from 1, in Unicode scalar values
};

// Line: 1 plus the line feeds before `offset`. Column: 1 plus the characters (not bytes) since the last
// line feed. An offset past the end counts as the end; CR and a byte-order mark count as characters.
LineColumn line_column_at(std::string_view text, std::size_t offset);

// The pieces between the separators, empty ones included: "a::b" gives "a", "" and "b"; "" gives one "".
std::vector<std::string_view> split(std::string_view text, char separator);

// ASCII case: only the letters A-Z and a-z change; every other byte, UTF-8 included, stays as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace quillmark
