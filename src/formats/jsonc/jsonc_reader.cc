#include "formats/jsonc/jsonc_reader.h"

#include "formats/json/json_scanner.h"

namespace quillmark::formats::jsonc {

std::expected<json::JsonDocument, json::JsonError> parse_jsonc_value(std::string_view text) {
  return json::parse_json_with(text, json::ScanOptions{.comments = true, .trailing_commas = true, .empty_text = true});
}

std::string_view skip_byte_order_marks(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

}  // namespace quillmark::formats::jsonc
