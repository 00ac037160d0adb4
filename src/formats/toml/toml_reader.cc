/*
 * Turns TOML text into a document that keeps its own layout, by recursive descent in one pass.
 * Reader::read checks the UTF-8 and starts past a byte order mark; run() then collects white space
 * and comments and hands them, as a prefix, to header() or key_value_line(). Those two parse keys
 * and values, keep views of the surrounding text, and enter the result into the table tree, where
 * redefinitions are refused. The parse methods share the position p_ and return false once fail()
 * has recorded an error. header() switches section_, so the key lines that follow land in that
 * section's table.
 */
#include "formats/toml/toml_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/utf8.h"
#include "formats/toml/toml_storage.h"

namespace quillmark::formats::toml {

namespace {

// Values nest at most this deep: every table, array and inline table a value sits in counts, and so does
// every part of a header or dotted key. Deeper input is refused rather than risk the stack of the walks
// that edit and decode a document one level at a time.
constexpr int kMaxNesting = 128;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Digits and the dash count, so `2024-01-01` on the left of an equals sign is a plain key and is
// never tested as a date.
bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}
// Wide enough for numbers, dates and times, and no stricter: value() takes the longest run of
// these, and number_type or date_time_type refuses text such as `1.2.3` as a whole.
bool is_token_char(char c) {
  return is_bare_key_char(c) || c == '+' || c == '.' || c == ':';
}
// Control characters other than tab may not appear in comments or strings.
bool is_control(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and UTF-8 text
  // would count as control characters. Line feed and carriage return do count here, so callers
  // must test for them first.
  auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && u != '\t') || u == 0x7F;
}

// Checks the bounds itself, so `i` may lie past the end; `out` is written only on success.
bool two_digits(std::string_view s, std::size_t i, int& out) {
  if (i + 2 > s.size() || !is_digit(s[i]) || !is_digit(s[i + 1])) return false;
  out = (s[i] - '0') * 10 + (s[i + 1] - '0');
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 and 2024 have a 29th of February, 1900 does not: it divides by 100 but not by 400. The
  // month must already be within 1 to 12, as it indexes the table.
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// "HH:MM:SS" with an optional fraction, from `i`; moves `i` past it.
bool read_time(std::string_view s, std::size_t& i) {
  int hour, minute, second;
  if (!two_digits(s, i, hour) || i + 2 >= s.size() || s[i + 2] != ':' || !two_digits(s, i + 3, minute) ||
      i + 5 >= s.size() || s[i + 5] != ':' || !two_digits(s, i + 6, second)) {
    return false;
  }
  // A second of 60 passes, which leaves room for leap seconds.
  if (hour > 23 || minute > 59 || second > 60) return false;
  i += 8;
  if (i < s.size() && s[i] == '.') {
    std::size_t digits = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // A point needs at least one digit after it: `12:00:00.` is refused.
    if (i == digits) return false;
  }
  return true;
}

// Digits of one base with single underscores between them, from `i`; moves `i` past them.
template <class IsDigit>
bool read_digits(std::string_view s, std::size_t& i, IsDigit digit) {
  if (i >= s.size() || !digit(s[i])) return false;
  ++i;
  while (i < s.size()) {
    if (digit(s[i])) {
      ++i;
    } else if (s[i] == '_') {
      // An underscore must have a digit on both sides. `1_000` passes, while `1_` and `1__0` fail
      // here because no digit follows the first underscore.
      if (i + 1 >= s.size() || !digit(s[i + 1])) return false;
      i += 2;
    } else {
      break;
    }
  }
  return true;
}

// The number's type, or the fault in `why`.
std::optional<ValueType> number_type(std::string_view s, const char*& why) {
  why = "invalid number";
  if (s == "inf" || s == "+inf" || s == "-inf" || s == "nan" || s == "+nan" || s == "-nan") {
    return ValueType::Float;
  }
  // A bare `0x` or a signed `+0x1F` skips this branch, and the decimal path then refuses it: it
  // reads the `0`, stops at the `x`, and finds text left over.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    int base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    auto digit = [base](char c) {
      if (base == 16) return is_hex(c);
      if (base == 8) return c >= '0' && c <= '7';
      return c == '0' || c == '1';
    };
    std::size_t i = 2;
    // The second test catches digits of the wrong base: in `0b102` the reading stops at the `2`,
    // before the end.
    if (!read_digits(s, i, digit) || i != s.size()) return std::nullopt;
    std::string digits = strip_underscores(s.substr(2));
    std::int64_t value;
    // The value must fit a signed 64-bit integer, so `0x7FFFFFFFFFFFFFFF` is the largest accepted
    // and `0x8000000000000000` is out of range.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      why = "integer out of range";
      return std::nullopt;
    }
    return ValueType::Integer;
  }
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_start = i;
  if (!read_digits(s, i, is_digit)) return std::nullopt;
  // Looks at the integer part alone, after any sign. `007` and `03.14` are refused; `0`, `-0` and
  // `0.5` have a single digit there and pass. Exponents are not tested, so `1e06` is fine.
  if (s[int_start] == '0' && i - int_start > 1) {
    why = "leading zeros are not allowed";
    return std::nullopt;
  }
  bool is_float = false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!read_digits(s, i, is_digit)) return std::nullopt;
    is_float = true;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!read_digits(s, i, is_digit)) return std::nullopt;
    is_float = true;
  }
  if (i != s.size()) return std::nullopt;
  if (!is_float) {
    // std::from_chars takes a leading minus but not a plus, so the plus is cut off first. The
    // minus must stay, or the lowest 64-bit integer would seem out of range.
    std::string digits = strip_underscores(s[0] == '+' ? s.substr(1) : s);
    std::int64_t value;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      why = "integer out of range";
      return std::nullopt;
    }
    return ValueType::Integer;
  }
  // Infinity and nan written as words have returned above, so a result that is not finite here
  // means that the digits exceed what a float can hold.
  if (!std::isfinite(decode_float(s))) {
    why = "float out of range";
    return std::nullopt;
  }
  return ValueType::Float;
}

// The kind of date, time or date-time the text is, when it is a valid one.
std::optional<ValueType> date_time_type(std::string_view s) {
  std::size_t i = 0;
  // A colon at index 2 marks a time without a date, as in `07:32:00`; a date has a year digit
  // there.
  if (s.size() >= 3 && s[2] == ':') {
    if (!read_time(s, i) || i != s.size()) return std::nullopt;
    return ValueType::LocalTime;
  }
  int year_high, year_low, month, day;
  // The size test must come before the fixed indexes 4 and 7 are read; the two_digits calls ahead
  // of it guard themselves.
  if (!two_digits(s, 0, year_high) || !two_digits(s, 2, year_low) || s.size() < 10 || s[4] != '-' ||
      !two_digits(s, 5, month) || s[7] != '-' || !two_digits(s, 8, day)) {
    return std::nullopt;
  }
  int year = year_high * 100 + year_low;
  // The month is tested first because days_in_month uses it as an index without checking it.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (s.size() == 10) return ValueType::LocalDate;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  i = 11;
  if (!read_time(s, i)) return std::nullopt;
  if (i == s.size()) return ValueType::LocalDateTime;
  if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) return ValueType::OffsetDateTime;
  int hour, minute;
  // The offset must be exactly six characters up to the end, such as `+05:30`; `+0530` and
  // `+05:30x` both fail.
  if ((s[i] == '+' || s[i] == '-') && two_digits(s, i + 1, hour) && i + 3 < s.size() && s[i + 3] == ':' &&
      two_digits(s, i + 4, minute) && i + 6 == s.size() && hour <= 23 && minute <= 59) {
    return ValueType::OffsetDateTime;
  }
  return std::nullopt;
}

}  // namespace

// Builds a document from its text. Outside the unnamed namespace so that the document can name it a friend.
class Reader {
 public:
  // The document of `text`, reading it where it is (the text must outlive the document) or from a copy.
  static std::expected<Document, ParseError> read(Document doc, std::string_view text);
  static std::expected<Document, ParseError> read_copy(std::string_view text);

  // `start` is an index into the whole `text`, not into a shortened view, so that error offsets
  // count from the true beginning, byte order mark included.
  Reader(Document& doc, std::string_view text, std::size_t start)
      : s_(doc.storage()), root_(&doc.root()), t_(text), p_(start) {}

  std::expected<void, ParseError> run() {
    // The storage must already hold its first section, the one for lines ahead of any header.
    section_ = s_.order.front();
    while (true) {
      std::size_t start = p_;
      if (!skip_trivia()) return fail_result();
      // Text between statements belongs to the statement after it. What follows the last statement
      // has no such owner and becomes the document's trailing text.
      std::string_view prefix = view(start);
      if (at_end()) {
        s_.trailing = prefix;
        return {};
      }
      bool ok = peek() == '[' ? header(prefix) : key_value_line(prefix);
      if (!ok) return fail_result();
    }
  }

 private:
  bool at_end() const { return p_ >= t_.size(); }
  // Gives NUL past the end, so looking ahead needs no bounds check. A NUL in the text looks the
  // same, which is why code that must tell them apart asks at_end().
  char peek(std::size_t k = 0) const { return p_ + k < t_.size() ? t_[p_ + k] : '\0'; }
  std::string_view view(std::size_t start) const { return t_.substr(start, p_ - start); }
  bool starts_with(std::string_view word) const { return t_.substr(p_, word.size()) == word; }

  // The first error wins; a later call cannot overwrite it. Returning false lets callers write
  // `return fail(...)`.
  bool fail(std::size_t offset, std::string message) {
    if (!error_) error_ = ParseError{offset, std::move(message)};
    return false;
  }
  bool fail(std::string message) { return fail(p_, std::move(message)); }
  // Needs error_ to be set, so a parse method may return false only after fail() has been called.
  std::expected<void, ParseError> fail_result() { return std::unexpected(*error_); }

  void skip_ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
  }

  // At "\n" or "\r\n": takes it. A carriage return alone is a fault.
  bool take_newline(std::string_view& out) {
    std::size_t start = p_;
    if (peek() == '\r') {
      if (peek(1) != '\n') return fail("carriage return without line feed");
      p_ += 2;
    } else {
      ++p_;
    }
    out = view(start);
    // The first line end in the text, even one inside a multi-line string, becomes the document's
    // newline, which edits use for the lines they add.
    if (!newline_seen_) {
      s_.newline = out;
      newline_seen_ = true;
    }
    return true;
  }

  // Stops in front of the line end, leaving it for skip_trivia or line_rest to take.
  bool skip_comment() {
    ++p_;  // '#'
    while (!at_end()) {
      char c = t_[p_];
      if (c == '\n') break;
      if (c == '\r') {
        if (peek(1) == '\n') break;
        return fail("carriage return without line feed");
      }
      if (is_control(c)) return fail("control character in comment");
      ++p_;
    }
    return true;
  }

  // White space, line ends and comments.
  bool skip_trivia() {
    while (!at_end()) {
      char c = t_[p_];
      std::string_view newline;
      if (c == ' ' || c == '\t') {
        ++p_;
      } else if (c == '\n' || c == '\r') {
        if (!take_newline(newline)) return false;
      } else if (c == '#') {
        if (!skip_comment()) return false;
      } else {
        break;
      }
    }
    return true;
  }

  // White space and a comment to the end of the line, then the line end (none at the end of the text).
  bool line_rest(Text& suffix, LineEnd& line_end) {
    std::size_t start = p_;
    skip_ws();
    if (peek() == '#' && !skip_comment()) return false;
    suffix = view(start);
    // On a last line without a line end, `line_end` keeps the value it had.
    if (at_end()) return true;
    if (peek() != '\n' && peek() != '\r') return fail("expected the end of the line");
    std::string_view newline;
    if (!take_newline(newline)) return false;
    line_end = newline;
    return true;
  }

  bool escape() {
    ++p_;  // backslash
    char c = peek();
    switch (c) {
      case 'b':
      case 't':
      case 'n':
      case 'f':
      case 'r':
      case '"':
      case '\\':
        ++p_;
        return true;
      case 'u':
      case 'U': {
        // Errors point at the backslash rather than at the bad digit.
        std::size_t at = p_ - 1;
        std::size_t n = c == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t k = 1; k <= n; ++k) {
          char h = peek(k);
          if (!is_hex(h)) return fail(at, "invalid unicode escape");
          // Digits sort below letters in ASCII, and setting bit 0x20 lowers the case: `F` becomes
          // `f`, which gives 15. Eight hex digits just fill the 32 bits of `cp`.
          cp = cp * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        // Surrogates (0xD800 to 0xDFFF) and numbers above 0x10FFFF are not Unicode characters and
        // have no UTF-8 form.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail(at, "invalid unicode escape");
        p_ += n + 1;
        return true;
      }
      default:
        return fail(p_ - 1, "invalid escape");
    }
  }

  // A string that starts at the current position; sets `escaped` when it holds escapes.
  bool string(bool& escaped) {
    char quote = peek();
    std::size_t start = p_;
    // An empty string `""` is not taken for a multi-line one, since the third character is not a
    // quote; the loop below then closes it at once.
    bool multi = peek(1) == quote && peek(2) == quote;
    p_ += multi ? 3 : 1;
    if (multi) {
      // A line end right after the opening quotes is not part of the string.
      std::string_view ignored;
      if (peek() == '\n' || (peek() == '\r' && peek(1) == '\n')) take_newline(ignored);
    }
    while (true) {
      if (at_end()) return fail(start, "unterminated string");
      char c = t_[p_];
      if (c == quote) {
        if (!multi) {
          ++p_;
          return true;
        }
        std::size_t run = 0;
        while (peek(run) == quote) ++run;
        // The last three quotes of a run close the string, and up to two before them are content:
        // `"""a"""""` holds `a""`. A sixth quote is the error. Runs of one or two are plain
        // content.
        if (run >= 3) {
          if (run > 5) return fail(p_ + 5, "too many quotation marks");
          p_ += run;
          return true;
        }
        p_ += run;
      } else if (c == '\\' && quote == '"') {
        escaped = true;
        if (multi) {
          // A backslash with nothing but blanks after it on the line swallows all white space and
          // line ends up to the next text. If something else follows the blanks, escape() sees the
          // backslash and refuses it.
          std::size_t after = p_ + 1;
          while (after < t_.size() && (t_[after] == ' ' || t_[after] == '\t')) ++after;
          if (after < t_.size() && (t_[after] == '\n' || t_[after] == '\r')) {
            p_ = after;
            while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
              std::string_view ignored;
              if (peek() == ' ' || peek() == '\t') {
                ++p_;
              } else if (!take_newline(ignored)) {
                return false;
              }
            }
            continue;
          }
        }
        if (!escape()) return false;
      } else if (c == '\n' || c == '\r') {
        if (!multi) return fail("unterminated string");
        std::string_view ignored;
        if (!take_newline(ignored)) return false;
      } else if (is_control(c)) {
        return fail("control character in string");
      } else {
        ++p_;
      }
    }
  }

  // A dotted key into a span of the arena; each part keeps the white space around it.
  bool key(std::span<KeyPart>& out) {
    // This buffer is shared by all keys. The parts are copied to the arena before returning,
    // because an inline table in the value would read its own keys into the same buffer.
    parts_.clear();
    while (true) {
      std::size_t first = p_;
      skip_ws();
      std::size_t start = p_;
      std::string_view name;
      std::string decoded;  // the name of a quoted key with escapes
      char c = peek();
      if (is_bare_key_char(c)) {
        while (is_bare_key_char(peek())) ++p_;
        name = view(start);
      } else if (c == '"' || c == '\'') {
        // `""` alone is a valid, empty key; three quotes in a row are refused.
        if (peek(1) == c && peek(2) == c) return fail("a key cannot be a multi-line string");
        bool escaped = false;
        if (!string(escaped)) return false;
        std::string_view repr = view(start);
        if (escaped) {
          decoded = decode_string(repr);
          name = decoded;
        } else {
          // Cuts off the quotes, so `"a"` and `a` have the same name and count as duplicates.
          name = repr.substr(1, repr.size() - 2);
        }
      } else {
        return fail(at_end() ? "expected a key" : "invalid character in key");
      }
      std::size_t end = p_;
      skip_ws();
      // Passes the part's text with its blanks, then the offset and length of the key itself
      // within that text. For `a . b` the parts are `a ` with 0 and 1, and ` b` with 1 and 1.
      parts_.push_back(s_.key_part(view(first), start - first, end - start, name));
      if (peek() != '.') break;
      ++p_;
    }
    out = s_.key_parts.make_array(parts_.size());
    std::copy(parts_.begin(), parts_.end(), out.begin());
    return true;
  }

  // A key whose parts take the nesting below `depth` levels (the tables and values it sits in) past the
  // limit. Editing and decoding walk the tables one level per part, so deep keys are refused like deep
  // arrays.
  bool key_too_deep(std::span<const KeyPart> key, std::size_t depth) {
    if (depth + key.size() <= static_cast<std::size_t>(kMaxNesting)) return false;
    // Index of the first part beyond the limit, so the error points at it. With depth 126 and
    // three parts the total is 129, and the part at index 2 is the one over.
    std::size_t first_over = depth < static_cast<std::size_t>(kMaxNesting) ? kMaxNesting - depth : 0;
    return !fail(offset_of(key[first_over]), "keys and tables nest too deep");
  }

  // `depth` counts the levels of the value itself and of everything it sits in: tables, arrays and inline
  // tables.
  bool value(ValueNode& v, std::size_t depth) {
    // Tested on entry, before array() and inline_table() can call back into value(), which bounds
    // the recursion.
    if (depth > static_cast<std::size_t>(kMaxNesting)) return fail("arrays and inline tables nest too deep");
    std::size_t start = p_;
    char c = peek();
    if (c == '"' || c == '\'') {
      bool escaped = false;
      if (!string(escaped)) return false;
      v.type = ValueType::String;
    } else if (c == '[') {
      return array(v, depth);
    } else if (c == '{') {
      return inline_table(v, depth);
    } else if (starts_with("true") && !is_token_char(peek(4))) {
      // A longer word such as `trueish` does not get here: it is read as one token below and
      // refused as a number.
      p_ += 4;
      v.type = ValueType::Boolean;
    } else if (starts_with("false") && !is_token_char(peek(5))) {
      p_ += 5;
      v.type = ValueType::Boolean;
    } else {
      while (is_token_char(peek())) ++p_;
      std::string_view token = view(start);
      // A date and a time may be set apart by one space.
      if (token.size() == 10 && token[4] == '-' && peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) &&
          peek(3) == ':') {
        ++p_;
        while (is_token_char(peek())) ++p_;
        token = view(start);
      }
      if (token.empty()) return fail(at_end() ? "expected a value" : "invalid value");
      // Picks the parser, and so the error message. `1979-05-27` qualifies by the dash at index 4
      // and `07:32:00` by the colon at index 2; `1234-5` does too and is reported as a bad date,
      // not as a bad number.
      bool date_like = token.size() >= 5 && is_digit(token[0]) && is_digit(token[1]) &&
                       ((is_digit(token[2]) && is_digit(token[3]) && token[4] == '-') || token[2] == ':');
      if (date_like) {
        auto type = date_time_type(token);
        if (!type) return fail(start, "invalid date or time");
        v.type = *type;
      } else {
        const char* why = nullptr;
        auto type = number_type(token, why);
        if (!type) return fail(start, why);
        v.type = *type;
      }
    }
    v.raw = view(start);
    return true;
  }

  bool array(ValueNode& v, std::size_t depth) {
    v.type = ValueType::Array;
    v.array = s_.array_bodies.make();
    ArrayBody& body = *v.array;
    std::size_t open = p_++;
    while (true) {
      std::size_t start = p_;
      if (!skip_trivia()) return false;
      if (at_end()) return fail(open, "unterminated array");
      if (peek() == ']') {
        // Reached for an empty array or after a comma. In `[1, ]` the blank becomes the closing
        // text, while in `[1 ]` it is the suffix of the element.
        body.close = view(start);
        ++p_;
        break;
      }
      ValueNode element;
      element.prefix = view(start);
      if (!value(element, depth + 1)) return false;
      start = p_;
      if (!skip_trivia()) return false;
      element.suffix = view(start);
      body.elements.push_back(std::move(element));
      body.trailing_comma = false;
      if (peek() == ',') {
        ++p_;
        body.trailing_comma = true;
      } else if (peek() == ']') {
        ++p_;
        break;
      } else {
        return fail(at_end() ? open : p_,
                    at_end() ? "unterminated array" : "expected a comma or the end of the array");
      }
    }
    v.raw = t_.substr(open, p_ - open);
    return true;
  }

  bool inline_table(ValueNode& v, std::size_t depth) {
    v.type = ValueType::InlineTable;
    std::size_t open = p_++;
    Table* table = s_.tables.make();
    table->kind = TableKind::Inline;
    v.table = table;
    std::size_t start = p_;
    skip_ws();
    if (peek() == '}') {
      table->close = view(start);
      ++p_;
      v.raw = t_.substr(open, p_ - open);
      return true;
    }
    // Goes back over the blanks, so that they become the first member's prefix.
    p_ = start;
    while (true) {
      KeyValue* member = s_.lines.make();
      member->host = table;
      start = p_;
      skip_ws();
      member->prefix = view(start);
      if (!key(member->key) || key_too_deep(member->key, depth)) return false;
      if (peek() != '=') return fail(at_end() ? "unterminated inline table" : "expected an equals sign");
      ++p_;
      start = p_;
      skip_ws();
      member->value.prefix = view(start);
      // Dotted parts add levels: in an inline table at depth 2, the value of `a.b` sits at depth
      // 4.
      if (!value(member->value, depth + member->key.size())) return false;
      start = p_;
      skip_ws();
      member->value.suffix = view(start);
      if (!place(*member, *table, *table)) return false;
      table->members.push_back(member);
      if (peek() == ',') {
        // The loop now demands another key, so a comma right before the closing brace is an error,
        // unlike in arrays.
        ++p_;
      } else if (peek() == '}') {
        ++p_;
        break;
      } else {
        return fail(at_end() ? open : p_, at_end() ? "unterminated inline table"
                                                   : "expected a comma or the end of the inline table");
      }
    }
    v.raw = t_.substr(open, p_ - open);
    return true;
  }

  Table* new_table(TableKind kind, Table* parent, std::string_view name) {
    Table* t = s_.tables.make();
    t->kind = kind;
    t->parent = parent;
    t->name = name;
    return t;
  }

  std::size_t offset_of(const KeyPart& part) const {
    // Valid only for parts whose text still points into `t_`, as those made by key() do.
    return static_cast<std::size_t>(part.repr().data() - t_.data());
  }

  // Enters the line's value into `table` along its dotted key. Dotted keys may create tables and go on
  // into tables that dotted keys made in the same place, never into tables defined elsewhere.
  bool place(KeyValue& line, Table& table, Table& host) {
    Table* current = &table;
    for (std::size_t i = 0; i + 1 < line.key.size(); ++i) {
      const KeyPart& part = line.key[i];
      Entry* entry = current->find(part.name());
      if (!entry) {
        Table* made = new_table(TableKind::Dotted, current, part.name());
        // The host is the table whose lines or members spell out the dotted keys, not the parent.
        // In `a.b.c = 1` both `a` and `b` get the same host.
        made->host = &host;
        current->add(part.name(), Node::of(made));
        current = made;
        continue;
      }
      Table* next = entry->node.kind == NodeKind::Table ? entry->node.table : nullptr;
      // An inline table admits only its own dotted tables. Elsewhere, tables that so far exist
      // just as part of a header's path may be entered too. In `{a = {b = 1}, a.c = 2}`, `a` is a
      // value, so `next` is null.
      bool open = next && (host.kind == TableKind::Inline
                               ? next->kind == TableKind::Dotted && next->host == &host
                               : next->kind == TableKind::Dotted || next->kind == TableKind::Implicit);
      if (!open) {
        return fail(offset_of(part),
                    next ? "cannot add keys to a table defined elsewhere" : "a key is defined twice");
      }
      if (next->kind == TableKind::Implicit) {
        // From here on the table belongs to its dotted keys: a later header naming it is refused,
        // because header() takes over implicit tables only.
        next->kind = TableKind::Dotted;
        next->host = &host;
      }
      current = next;
    }
    const KeyPart& last = line.key.back();
    if (current->find(last.name())) return fail(offset_of(last), "a key is defined twice");
    current->add(last.name(), Node::of(&line));
    return true;
  }

  bool key_value_line(std::string_view prefix) {
    KeyValue* line = s_.lines.make();
    line->prefix = prefix;
    line->host = section_->table;
    if (!key(line->key) || key_too_deep(line->key, section_->key.size())) return false;
    if (peek() != '=')
      return fail(at_end() ? "expected an equals sign" : "expected an equals sign after the key");
    ++p_;
    std::size_t start = p_;
    skip_ws();
    line->value.prefix = view(start);
    // Caught here so that `a =` is reported as a missing value; value() would call a line end or a
    // comment an invalid one.
    if (at_end() || peek() == '\n' || peek() == '\r' || peek() == '#') return fail("expected a value");
    if (!value(line->value, section_->key.size() + line->key.size())) return false;
    if (!line_rest(line->value.suffix, line->line_end)) return false;
    // Comes after the whole line has parsed, so a syntax error on the line is reported ahead of a
    // duplicate key.
    if (!place(*line, *section_->table, *section_->table)) return false;
    section_->lines.push_back(line);
    return true;
  }

  bool header(std::string_view prefix) {
    std::size_t open = p_;
    Section* section = s_.sections.make();
    section->prefix = prefix;
    ++p_;
    if (peek() == '[') {
      section->is_array = true;
      ++p_;
    }
    if (!key(section->key) || key_too_deep(section->key, 0)) return false;
    if (peek() != ']' || (section->is_array && peek(1) != ']')) {
      return fail(at_end() ? open : p_,
                  at_end() ? "unterminated table header" : "expected the end of the table header");
    }
    p_ += section->is_array ? 2 : 1;
    if (!line_rest(section->suffix, section->line_end)) return false;

    Table* current = root_;
    for (std::size_t i = 0; i + 1 < section->key.size(); ++i) {
      const KeyPart& part = section->key[i];
      Entry* entry = current->find(part.name());
      if (!entry) {
        Table* made = new_table(TableKind::Implicit, current, part.name());
        current->add(part.name(), Node::of(made));
        current = made;
      } else if (entry->node.kind == NodeKind::Table) {
        // Passes through dotted tables as well: after `a.b = 1` at the top, `[a.c]` is accepted
        // although `[a]` is not.
        current = entry->node.table;
      } else if (entry->node.kind == NodeKind::ArrayOfTables) {
        // A path through an array of tables means its latest element, so `[a.b]` after two `[[a]]`
        // headers goes into the second. The list is never empty here, since the code below adds an
        // element as soon as it makes the array.
        current = entry->node.array->tables.back();
      } else {
        return fail(offset_of(part), "a key is defined twice");
      }
    }
    const KeyPart& last = section->key.back();
    Entry* entry = current->find(last.name());
    Table* table = nullptr;
    if (section->is_array) {
      if (entry && entry->node.kind != NodeKind::ArrayOfTables) {
        return fail(offset_of(last), "cannot append to a key that is not an array of tables");
      }
      table = new_table(TableKind::Header, current, last.name());
      if (!entry) {
        ArrayOfTables* array = s_.arrays.make();
        array->name = last.name();
        current->add(last.name(), Node::of(array));
        // `entry` was null, so the new entry has to be looked up before the table can be appended
        // through it.
        entry = current->find(last.name());
      }
      entry->node.array->tables.push_back(table);
    } else if (!entry) {
      table = new_table(TableKind::Header, current, last.name());
      current->add(last.name(), Node::of(table));
    } else if (entry->node.kind == NodeKind::Table && entry->node.table->kind == TableKind::Implicit) {
      // With `[a.b]` first and `[a]` later, `a` exists already. The same object is kept, and with
      // it the child `b`, and gains a header of its own.
      table = entry->node.table;
      table->kind = TableKind::Header;
    } else {
      // Covers a second `[a]`, and also `[a]` after `a.b = 1`, after `[[a]]` or after `a = 1`.
      return fail(offset_of(last), "a table is defined twice");
    }
    section->table = table;
    table->section = section;
    s_.order.push_back(section);
    // Switched last, once the header has been accepted and its table is linked to the section.
    section_ = section;
    return true;
  }

  Document::Storage& s_;
  Table* root_;
  std::string_view t_;
  std::size_t p_;
  // Set by run() before any line is read; key_value_line relies on it.
  Section* section_ = nullptr;
  bool newline_seen_ = false;
  std::vector<KeyPart> parts_;
  std::optional<ParseError> error_;
};

// Reads `text`, which the document's views point into.
std::expected<Document, ParseError> Reader::read(Document doc, std::string_view text) {
  std::size_t valid = valid_utf8_prefix(text);
  // The valid length doubles as the offset of the first bad byte.
  if (valid != text.size()) return std::unexpected(ParseError{valid, "invalid UTF-8"});
  doc.storage().text = text;
  // The difference in size is the length of the mark: 3 for a UTF-8 byte order mark, 0 without
  // one.
  const std::size_t start = text.size() - skip_byte_order_mark(text).size();
  Reader reader(doc, text, start);
  if (auto done = reader.run(); !done) return std::unexpected(done.error());
  return doc;
}

std::expected<Document, ParseError> Reader::read_copy(std::string_view text) {
  Document doc;
  doc.storage().source.assign(text);
  // Taken from the copy inside the storage before the document is moved, so the storage must keep
  // its address across that move.
  std::string_view own = doc.storage().source;
  return read(std::move(doc), own);
}

std::expected<Document, ParseError> parse_toml(std::string_view text) {
  return Reader::read_copy(text);
}

std::expected<Document, ParseError> parse_toml_in_place(std::string_view text) {
  return Reader::read(Document(), text);
}

}  // namespace quillmark::formats::toml
