// Size arithmetic that stops at the largest size instead of wrapping around to a small one.
#pragma once

#include <cstddef>
#include <limits>

namespace quillmark {

constexpr std::size_t saturating_add(std::size_t a, std::size_t b) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  return a > kMax - b ? kMax : a + b;
}

}  // namespace quillmark
