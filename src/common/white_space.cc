/*
 * Trims white space and finds control characters in UTF-8 that the caller already knows to be well
 * formed. Both walks go through next_scalar, which takes the sequence length from the lead byte
 * alone and reads the following bytes without checking them.
 */
#include "common/white_space.h"

namespace quillmark {

char32_t next_scalar(std::string_view s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const auto cont = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[k]) & 0x3F);
  };
  if (c < 0x80) {
    i += 1;
    return c;
  }
  if (c < 0xE0) {
    // C2 A0 gives (2 << 6) | 0x20, the no-break space U+00A0.
    char32_t v = ((c & 0x1F) << 6) | cont(i + 1);
    i += 2;
    return v;
  }
  if (c < 0xF0) {
    char32_t v = ((c & 0x0F) << 12) | (cont(i + 1) << 6) | cont(i + 2);
    i += 3;
    return v;
  }
  char32_t v = ((c & 0x07) << 18) | (cont(i + 1) << 12) | (cont(i + 2) << 6) | cont(i + 3);
  i += 4;
  return v;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control_character(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    // Decoding moves a copy, so that `start` still points at the first character to keep when the
    // loop breaks.
    std::size_t next = start;
    if (!is_unicode_white_space(next_scalar(text, next))) break;
    start = next;
  }
  std::size_t end = start;
  std::size_t i = start;
  while (i < text.size()) {
    const char32_t c = next_scalar(text, i);
    // Inner white space is kept because a later character moves `end` past it; only the trailing
    // run stays outside.
    if (!is_unicode_white_space(c)) end = i;
  }
  return text.substr(start, end - start);
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (is_control_character(next_scalar(text, i))) return true;
  }
  return false;
}

}  // namespace quillmark
