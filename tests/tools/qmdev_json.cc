// qmdev json-check, qmdev jsonc-check: read standard input with the strict or the JSON-with-comments
// reader; print the value as the writer lays it out, or the error with its position.
#include <iostream>

#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "formats/jsonc/jsonc_reader.h"
#include "qmdev.h"

namespace {

using quillmark::formats::json::JsonDocument;
using quillmark::formats::json::JsonError;

int report(const std::expected<JsonDocument, JsonError>& parsed) {
  if (!parsed) {
    const auto& e = parsed.error();
    std::cout << "line " << e.line << ", column " << e.column << ": " << e.message << "\n";
    return 1;
  }
  if (parsed->value.is_discarded()) {
    std::cout << "no value\n";
    return 0;
  }
  std::cout << quillmark::formats::json::write_json_pretty(parsed->value) << "\n";
  if (parsed->has_duplicate_keys) std::cout << "duplicate keys\n";
  return 0;
}

int json_check(const std::vector<std::string>&) {
  return report(quillmark::formats::json::parse_json_strict(qmdev::read_stdin()));
}

int jsonc_check(const std::vector<std::string>&) {
  return report(quillmark::formats::jsonc::parse_jsonc_value(qmdev::read_stdin()));
}

qmdev::Registration register_json_check("json-check", "< TEXT", &json_check);
qmdev::Registration register_jsonc_check("jsonc-check", "< TEXT", &jsonc_check);

}  // namespace
