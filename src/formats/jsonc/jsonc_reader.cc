/*
 * Reads a whole text through the shared parser, with comments, trailing commas and a missing value
 * allowed.
 */
#include "formats/jsonc/jsonc_reader.h"

#include "formats/json/json_scanner.h"

namespace quillmark::formats::jsonc {

std::expected<json::JsonDocument, json::JsonError> parse_jsonc_value(std::string_view text) {
  return json::parse_json_with(
      text, json::ScanOptions{.comments = true, .trailing_commas = true, .empty_text = true});
}

}  // namespace quillmark::formats::jsonc
