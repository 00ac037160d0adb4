/*
 * Turns version texts into numbers, so that 2.1.9 sorts before 2.1.14. One strict piece parser
 * serves both comparisons: the threshold test gives up at the first bad piece, while the ordering
 * counts a bad piece as 0. Finding a version word in printed output is a separate step that hands
 * the word on unparsed.
 */
#include "setup/version.h"

#include <vector>

#include "common/text.h"
#include "common/utf8.h"

namespace quillmark::setup {

namespace {

// One dot-separated piece up to its first "-": a decimal number (an optional leading "+") that fits in 32
// bits unsigned; nothing for an empty piece, a lone sign, any other character or an overflow.
std::optional<std::uint32_t> parse_version_piece(std::string_view piece) {
  // A suffix is dropped, so "14-beta" reads as 14; a piece that begins with "-" becomes empty and
  // fails below.
  piece = piece.substr(0, piece.find('-'));
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit arithmetic cannot wrap.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The same, with 0 for every failure.
std::uint32_t parse_version_piece_lenient(std::string_view piece) {
  return parse_version_piece(piece).value_or(0);
}

}  // namespace

bool version_older_than(std::string_view version, const VersionThreshold& threshold) {
  const auto pieces = split(version, '.');
  if (pieces.size() != 3) return false;
  VersionThreshold numbers{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = parse_version_piece(pieces[i]);
    if (!number) return false;
    numbers[i] = *number;
  }
  // Arrays compare from the first element on: against {2, 1, 14}, 2.1.9 is older, while 2.1.14 and
  // 2.2.0 are not.
  return numbers < threshold;
}

int compare_versions_lenient(std::string_view a, std::string_view b) {
  const auto left = split(a, '.');
  const auto right = split(b, '.');
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const auto x = parse_version_piece_lenient(left[i]);
    const auto y = parse_version_piece_lenient(right[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // Reached when all shared pieces are equal: "2.1.x" ties with "2.1.0", but "2.1" sorts below it.
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

std::optional<std::string> first_version_word(std::string_view output) {
  std::size_t i = 0;
  while (i < output.size()) {
    std::size_t next = i;
    if (is_unicode_white_space(next_scalar(output, next))) {
      i = next;
      continue;
    }
    const std::size_t start = i;
    while (i < output.size()) {
      next = i;
      if (is_unicode_white_space(next_scalar(output, next))) break;
      i = next;
    }
    const std::string_view word = output.substr(start, i - start);
    // The word holds at least one scalar, so front() is valid; "v2.1.14" is passed over because of
    // its letter.
    if (word.front() >= '0' && word.front() <= '9' && word.find('.') != std::string_view::npos) {
      return std::string(word);
    }
  }
  return std::nullopt;
}

}  // namespace quillmark::setup
