// Expected texts of the catalogue tests, written by hand and kept beside the tests, and the reading of
// the JSON texts those tests hand in and get back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/json.h"
#include "formats/json/json_reader.h"

namespace quillmark::testing {

// The whole file tests/gateway/golden/<name>.
inline std::string read_golden(const std::string& name) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/gateway/golden/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A golden catalogue text: the file ends with one line feed for the editor's sake, the catalogue without.
inline std::string read_golden_catalog(const std::string& name) {
  std::string text = read_golden(name);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A JSON text the test expects to be well formed; a fault fails the test and gives null.
inline Json parse_json_text(std::string_view text) {
  auto parsed = formats::json::parse_json_strict(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? parsed->value : Json();
}

}  // namespace quillmark::testing
