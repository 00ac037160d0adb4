// A strict JSON reader: no comments, no trailing commas, nothing after the root, at most 127 levels.
// Objects keep their keys in order; a repeated key keeps its first place with its last value, and the
// document says that it saw one. Integers are held as signed or unsigned 64-bit values when they fit,
// other numbers as doubles. An error never quotes the text it read.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quillmark::formats::json {

inline constexpr std::size_t kMaxDepth = 127;

struct JsonDocument {
  Json value;
  bool has_duplicate_keys = false;
};

struct JsonError {
  std::size_t offset = 0;  // byte offset of the fault
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, in characters
  std::string message;     // the reader's own words, for example "trailing comma"
};

// The whole text must be one JSON value with only white space around it. A leading byte-order mark is
// not skipped here: callers that allow one remove it first.
std::expected<JsonDocument, JsonError> parse_json_strict(std::string_view text);

// The same, except that an object that repeats a key keeps every member in the order read, so that a strict
// decoder sees the repeat and can refuse it instead of taking the last value (the command calls). A lookup
// by key in such an object finds the first member.
std::expected<JsonDocument, JsonError> parse_json_keeping_repeats(std::string_view text);

}  // namespace quillmark::formats::json
