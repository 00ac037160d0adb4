// Every fallible operation yields its value or one user-facing sentence.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quillmark {

template <typename T>
using Result = std::expected<T, std::string>;

// A success with no value, or a sentence.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

}  // namespace quillmark
