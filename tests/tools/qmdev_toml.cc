// qmdev toml-decode, qmdev toml-roundtrip: the TOML reader and printer from the command line.
#include <iostream>

#include "common/text.h"
#include "formats/toml/toml_reader.h"
#include "formats/toml/toml_tagged_json.h"
#include "qmdev.h"

namespace {

namespace toml = quillmark::formats::toml;

// Reads standard input; on a refusal prints where and why and answers null.
std::optional<toml::Document> read_input(std::string& text) {
  text = qmdev::read_stdin();
  auto doc = toml::parse_toml(text);
  if (!doc) {
    auto at = quillmark::line_column_at(text, doc.error().offset);
    std::cout << "line " << at.line << ", column " << at.column << ": " << doc.error().message << "\n";
    return std::nullopt;
  }
  return std::move(*doc);
}

int decode(const std::vector<std::string>&) {
  std::string text;
  auto doc = read_input(text);
  if (!doc) return 1;
  std::cout
      << toml::to_tagged_json(doc->root()).dump(2, ' ', false, quillmark::Json::error_handler_t::replace)
      << "\n";
  return 0;
}

int roundtrip(const std::vector<std::string>&) {
  std::string text;
  auto doc = read_input(text);
  if (!doc) return 1;
  std::cout << doc->print();
  return 0;
}

qmdev::Registration decode_command("toml-decode", "< file.toml  (prints the tagged JSON of its values)",
                                   decode);
qmdev::Registration roundtrip_command("toml-roundtrip", "< file.toml  (reads and prints it again)",
                                      roundtrip);

}  // namespace
