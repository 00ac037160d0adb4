/*
 * Validates, repairs, decodes and encodes UTF-8, and trims or searches text by scalar value.
 * sequence_length is the one judge of what is well formed: valid_utf8_prefix stops where it
 * returns 0, while to_valid_utf8 and next_scalar put U+FFFD there and step one byte, so their
 * callers' loops always advance. decode checks nothing itself and relies on the length found
 * before it. The white space and control character functions walk the text through next_scalar.
 */
#include "common/utf8.h"

#include <cstring>

namespace quillmark {

namespace {

// Length of the well-formed sequence starting at s[i], or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  // This access has no bounds check: `i` must be below the size, and later bytes are read only
  // after `left` or `cont` has shown that they exist.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const std::size_t left = s.size() - i;
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2. They, stray
  // continuation bytes and F5 to FF all reach the final return of 0.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
    // The second byte alone settles the remaining cases: E0 9F BF would be U+07FF, which fits in
    // two bytes, and ED A0 80 would be the surrogate U+D800.
    const unsigned char c1 = b(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    const unsigned char c1 = b(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// The scalar value of the well-formed sequence of `n` bytes at s[i].
char32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended. E2 82 AC gives
  // 0x2000 | 0x80 | 0x2C, which is U+20AC.
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  switch (n) {
    case 1:
      return b(i);
    case 2:
      return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
    case 3:
      return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    default:
      return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
  }
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Most text is ASCII: pass eight such bytes at a time.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // The mask tests the top bit of each of the eight bytes, so the byte order of the machine
      // does not matter. On a hit, one sequence is checked singly before the fast loop is tried
      // again.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    const std::size_t n = sequence_length(bytes, i);
    if (n == 0) return i;
    i += n;
  }
  return i;
}

bool is_valid_utf8(std::string_view bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = sequence_length(bytes, i);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      // Only one byte is skipped, so that a valid character right after a broken one survives. A
      // cut-off E2 82 before "A" becomes two U+FFFD and then "A".
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The value is not checked, so the caller must pass a scalar value: 0xD800 would come out as ED A0
// 80, which is_valid_utf8 rejects.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t next_scalar(std::string_view text, std::size_t& i) {
  const std::size_t n = sequence_length(text, i);
  if (n == 0) {
    ++i;
    return U'\uFFFD';
  }
  const char32_t c = decode(text, i, n);
  i += n;
  return c;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control_character(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::size_t leading_white_space(std::string_view text) {
  std::size_t end = 0;
  // `end` takes over `i` only after a white space character; the break skips that step, so `end`
  // stays in front of the character that ended the run.
  for (std::size_t i = 0; i < text.size(); end = i) {
    // An ill-formed byte reads as U+FFFD, which is not white space: the run ends there.
    if (!is_unicode_white_space(next_scalar(text, i))) break;
  }
  return end;
}

bool is_blank(std::string_view text) {
  return leading_white_space(text) == text.size();
}

std::string_view trim_unicode_white_space(std::string_view text) {
  const std::size_t start = leading_white_space(text);
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();) {
    // An ill-formed byte reads as U+FFFD and is kept like any other character that is not white space.
    if (!is_unicode_white_space(next_scalar(text, i))) end = i;
  }
  return text.substr(start, end - start);
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Decoding matters here: the bytes C2 85 are the control character U+0085, but a lone 85 reads
    // as U+FFFD and does not count.
    if (is_control_character(next_scalar(text, i))) return true;
  }
  return false;
}

std::string_view skip_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::string_view skip_byte_order_marks(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

}  // namespace quillmark
