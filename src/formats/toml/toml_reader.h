// The TOML 1.0 reader: the whole language with every validity rule, into a format-preserving document.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "formats/toml/toml_document.h"

namespace quillmark::formats::toml {

// Values nest at most this deep: every table, array and inline table a value sits in counts, and so does
// every part of a header or dotted key. Deeper input is refused rather than risk the stack of the walks
// that edit and decode a document one level at a time.
inline constexpr int kMaxNesting = 128;

struct ParseError {
  std::size_t offset = 0;  // byte offset of the fault in the text given to the reader
  std::string message;     // the fault alone, without position or an excerpt of the text
};

// Reads the text (one leading byte-order mark is skipped; offsets still count it). Printing the result
// gives back the text without that mark.
std::expected<Document, ParseError> parse_toml(std::string_view text);

// The same without a copy of the text: the document points into `text`, which must outlive it unchanged.
// For a document that lives only while its caller holds the text (reading and printing a file once).
std::expected<Document, ParseError> parse_toml_in_place(std::string_view text);

// The kind of date, time or date-time the text is, when it is a valid one.
std::optional<ValueType> date_time_type(std::string_view text);

}  // namespace quillmark::formats::toml
