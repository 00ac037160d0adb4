// Text substitution for the fixtures and the test tool.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::testing {

// `text` with every `from` (not empty) replaced by `to`, left to right; what was put in is not searched
// again.
inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace quillmark::testing
