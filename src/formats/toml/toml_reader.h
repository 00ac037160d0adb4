// The TOML 1.0 reader: the whole language with every validity rule, into a format-preserving document.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "formats/toml/toml_document.h"

namespace quillmark::formats::toml {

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

}  // namespace quillmark::formats::toml
