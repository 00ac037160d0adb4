// Expected texts of the catalogue tests, written by hand and kept beside the tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "support/json_text.h"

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

}  // namespace quillmark::testing
