/*
 * Checks and decodes single JSON tokens, moving one shared position through the text. Each token
 * parser expects the position on the token's first character, leaves it just past the token on
 * success, and on failure records an error and answers false. After a failure the position is not
 * restored, so a caller has to stop there. A null output turns a parser into a pure check that
 * applies the same rules. peek() has no bounds check, which is why at_end() is asked before reads
 * that could run off the text.
 */
#include "formats/json/json_scanner.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/text.h"
#include "common/utf8.h"

namespace quillmark::formats::json {

namespace {

// Answers -1 for a character that is no hex digit; read_hex4 relies on that to report a bad
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Line and column are worked out here from the offset, so scanning itself never counts lines. A
// later call overwrites the error recorded before.
bool JsonScanner::fail_at(std::size_t offset, std::string_view message) {
  const auto where = line_column_at(text_, offset);
  error_ = JsonError{offset, where.line, where.column, std::string(message)};
  return false;
}

// skip_space calls this only after it has seen that a second character exists and is '/' or '*',
// so the read at pos_ + 1 stays in range.
bool JsonScanner::skip_comment() {
  // At "//" or "/*".
  const std::size_t start = pos_;
  std::size_t end = 0;
  if (text_[pos_ + 1] == '/') {
    // The comment ends before its line break, which skip_space then takes as white space. A line
    // comment that runs to the end of the text is complete.
    end = text_.find_first_of("\r\n", pos_ + 2);
    if (end == std::string_view::npos) end = text_.size();
  } else {
    const std::size_t close = text_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) return fail_at(start, "EOF while parsing a comment");
    end = close + 2;
  }
  // Comments are dropped, yet their bytes must still be valid UTF-8; the error points at the first
  // byte that is not.
  const std::string_view body = text_.substr(start, end - start);
  const std::size_t valid = valid_utf8_prefix(body);
  if (valid != body.size()) return fail_at(start + valid, "invalid unicode code point");
  pos_ = end;
  return true;
}

// Only the letters of the word are compared. In "truex" the word passes here, and the caller fails
// on the "x" when it looks for a comma, a closing bracket or the end of the text.
bool JsonScanner::parse_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (pos_ + i >= text_.size()) return fail_at(text_.size(), "EOF while parsing a value");
    if (text_[pos_ + i] != word[i]) return fail_at(pos_ + i, "expected ident");
  }
  pos_ += word.size();
  return true;
}

// First walks the grammar to find where the number ends, then converts exactly that range. The
// walk comes first because it settles the form: "01", "1." and "+1" are refused before any
// conversion.
bool JsonScanner::parse_number(Json* out) {
  const std::size_t start = pos_;
  bool negative = false;
  bool integral = true;
  if (peek() == '-') {
    negative = true;
    ++pos_;
  }
  if (at_end()) return fail_at(pos_, "EOF while parsing a value");
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return fail_at(pos_, "invalid number");
  } else if (peek() >= '1' && peek() <= '9') {
    while (!at_end() && is_digit(peek())) ++pos_;
  } else {
    return fail_at(pos_, "invalid number");
  }
  if (!at_end() && peek() == '.') {
    integral = false;
    ++pos_;
    if (at_end()) return fail_at(pos_, "EOF while parsing a value");
    if (!is_digit(peek())) return fail_at(pos_, "invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end()) return fail_at(pos_, "EOF while parsing a value");
    if (!is_digit(peek())) return fail_at(pos_, "invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // "5" is stored as unsigned and "-5" as signed. An integer that fits neither, such as
  // 18446744073709551616, falls through and becomes a double.
  if (integral) {
    if (negative) {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && p == last) {
        if (out) *out = v;
        return true;
      }
    } else {
      std::uint64_t v = 0;
      auto [p, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && p == last) {
        if (out) *out = v;
        return true;
      }
    }
  }
  // The conversion runs even when `out` is null, so a pure check refuses the same numbers as a
  // real read.
  double d = 0;
  auto [p, ec] = std::from_chars(first, last, d);
  // from_chars gives this one code for values too large and too small alike, so strtod tells them
  // apart: 1e400 becomes infinity and is refused, 1e-400 becomes 0 and is kept. It needs a
  // terminated string, hence the copy.
  if (ec == std::errc::result_out_of_range) {
    // Underflow to zero is fine; overflow to infinity is not a number JSON can hold.
    d = std::strtod(std::string(first, last).c_str(), nullptr);
    if (std::isinf(d)) return fail_at(start, "number out of range");
  } else if (ec != std::errc() || p != last) {
    return fail_at(start, "invalid number");
  }
  if (out) *out = d;
  return true;
}

// Starts at the first of four digits and ends after the fourth: "00e9" gives 0xE9. Surrogates are
// not judged here; parse_string does that.
bool JsonScanner::read_hex4(unsigned& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail_at(pos_, "EOF while parsing a string");
    const int v = hex_value(peek());
    if (v < 0) return fail_at(pos_, "invalid escape");
    out = out * 16 + static_cast<unsigned>(v);
    ++pos_;
  }
  return true;
}

// The text is appended to `out`, which is not cleared first and may hold part of the string after
// a failure. The loop alternates between a plain run and the one byte that stopped it: a quote, a
// control character, a UTF-8 lead byte or a backslash.
bool JsonScanner::parse_string(std::string* out, bool* escaped) {
  ++pos_;
  if (escaped) *escaped = false;
  for (;;) {
    // Take the plain run in one piece.
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (out) out->append(text_.data() + run_start, pos_ - run_start);
    if (at_end()) return fail_at(pos_, "EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(peek());
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return fail_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      // The lead byte fixes the length; the sequence is good only when all of it decodes.
      const std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // substr stops at the end of the text, so a sequence cut short there comes out shorter than
      // `want` and is refused.
      if (valid_utf8_prefix(text_.substr(pos_, want)) != want)
        return fail_at(pos_, "invalid unicode code point");
      if (out) out->append(text_.data() + pos_, want);
      pos_ += want;
      continue;
    }
    if (escaped) *escaped = true;
    ++pos_;
    if (at_end()) return fail_at(pos_, "EOF while parsing a string");
    const char e = peek();
    ++pos_;
    char plain = 0;
    switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        // The position is already past the backslash and the 'u', so this is the backslash.
        // Surrogate errors point at the start of the pair, even when the second half is at fault.
        const std::size_t escape_at = pos_ - 2;
        unsigned cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(escape_at, "lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return fail_at(escape_at, "lone leading surrogate in hex escape");
          }
          pos_ += 2;
          unsigned low = 0;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail_at(escape_at, "lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
        // Goes on with the outer loop, past the push_back below, which is only for one-character
        // escapes.
        continue;
      }
      default:
        return fail_at(pos_ - 1, "invalid escape");
    }
    if (out) out->push_back(plain);
  }
}

}  // namespace quillmark::formats::json
