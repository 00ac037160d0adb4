// JSON with comments: line and block comments and trailing commas allowed, every other relaxation off.
#pragma once

#include <expected>
#include <string_view>

#include "common/json.h"
#include "formats/json/json_reader.h"

namespace quillmark::formats::jsonc {

// The value of the whole text. Errors carry the offset, line, column and the reader's own words. A text
// that holds only white space and comments has no value: the answer's value is then discarded
// (`is_discarded()`), which is no object, array or scalar. Duplicate keys are handled as by the strict
// reader (first place, last value, reported). A byte-order mark is not skipped here.
std::expected<json::JsonDocument, json::JsonError> parse_jsonc_value(std::string_view text);

}  // namespace quillmark::formats::jsonc
