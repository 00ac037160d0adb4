// Writing JSON values, and comparing them by meaning.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace quillmark::formats::json {

// Pretty form: `indent` once per level, one member or element per line, ": " between key and value,
// "{}" and "[]" for empty containers, LF line ends, no final line break. Strings escape only the quotation
// mark, the reverse solidus and control characters (\b \f \n \r \t, else \u00xx in lower-case hex); numbers
// in canonical form (integers in decimal, other numbers as the shortest text that reads back the same and
// still reads as a float).
std::string write_json_pretty(const Json& value, std::string_view indent = "  ");

// write_json_pretty appended to `out`, so that a caller who knows the size to expect can reserve it.
void append_json_pretty(std::string& out, const Json& value, std::string_view indent);

// The same escapes and numbers with no white space at all.
std::string write_json_compact(const Json& value);

// The indent unit of a JSON text: the leading white space of the first line after the first that is
// indented only with spaces or only with tabs and holds more than white space; two spaces when no line
// is. Lines end at line feeds; a CR before one is not part of the line.
std::string detect_indent_unit(std::string_view text);

// Equality by meaning: kinds must match (the integer 1 is not 1.0), objects compare without regard to
// member order, arrays element by element.
bool json_deep_equal(const Json& a, const Json& b);

}  // namespace quillmark::formats::json
