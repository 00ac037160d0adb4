/*
 * Converts between C++ values and TOML text in both directions. On the way out, a scalar's text is
 * fixed when its Value is made, while arrays and inline tables keep their children and are written
 * recursively on request. On the way in, the decoders take the raw text of a scalar, quotes,
 * underscores and prefixes included, and compute its value. They assume that the text has already
 * passed the reader's checks, so they index and skip without validating. Keys and strings share
 * one quoting routine, so both are escaped alike.
 */
#include "formats/toml/toml_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/utf8.h"

namespace quillmark::formats::toml {

namespace {

// Takes hex digits only, at most eight so that the result fits 32 bits. Setting bit 0x20 lowers a
// letter's case, so 'E' and 'e' both give 14, and "00E9" gives 233.
std::uint32_t hex_value(std::string_view digits) {
  std::uint32_t cp = 0;
  for (char h : digits) cp = cp * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
  return cp;
}

std::string float_text(double number) {
  // NaN and the infinities are handled first because TOML has its own words for them. The sign of
  // a NaN is dropped.
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a format or precision, to_chars writes the shortest text that reads back as the same
  // double, which is far below 64 characters.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  std::string text(buffer, end);
  // A whole number such as 3 comes out as "3", which TOML would read as an integer, so it becomes
  // "3.0". A text like "1e+22" is already a float.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A basic string literal with the escapes TOML needs (quotation mark, reverse solidus, control characters).
std::string quoted_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    // Plain char may be signed, and then UTF-8 bytes from 0x80 up would be negative and pass the
    // test for control characters below 0x20.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

Value Value::string(std::string_view text) {
  Value v;
  v.type_ = ValueType::String;
  v.text_ = quoted_string(text);
  return v;
}

Value Value::integer(std::int64_t number) {
  Value v;
  v.type_ = ValueType::Integer;
  v.text_ = std::to_string(number);
  return v;
}

Value Value::floating(double number) {
  Value v;
  v.type_ = ValueType::Float;
  v.text_ = float_text(number);
  return v;
}

Value Value::boolean(bool flag) {
  Value v;
  v.type_ = ValueType::Boolean;
  v.text_ = flag ? "true" : "false";
  return v;
}

Value Value::array(std::vector<Value> elements) {
  Value v;
  v.type_ = ValueType::Array;
  v.elements_ = std::move(elements);
  return v;
}

Value Value::inline_table(std::vector<std::pair<std::string, Value>> members) {
  Value v;
  v.type_ = ValueType::InlineTable;
  v.members_ = std::move(members);
  return v;
}

// Scalars return their stored text; containers call this again for each child and join the results
// with ", ", giving for example "{ a = 1, b = [2, 3] }".
std::string Value::text() const {
  if (type_ == ValueType::Array) {
    std::string out = "[";
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      if (i > 0) out += ", ";
      out += elements_[i].text();
    }
    return out + "]";
  }
  if (type_ == ValueType::InlineTable) {
    if (members_.empty()) return "{}";
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
      out += i > 0 ? ", " : " ";
      out += key_text(members_[i].first) + " = " + members_[i].second.text();
    }
    return out + " }";
  }
  return text_;
}

std::string strip_underscores(std::string_view digits) {
  std::string out;
  out.reserve(digits.size());
  for (char c : digits) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

// The item's value_ stays a default Value, so callers must test is_table() before they use
// value().
Item Item::table(Entries entries) {
  Item item;
  item.is_table_ = true;
  item.entries_ = std::move(entries);
  return item;
}

// One character outside the bare set is enough to quote the whole name. An empty name is quoted
// too, and so is "a.b", because a bare dot would split it into two keys.
std::string key_text(std::string_view name) {
  bool bare = !name.empty();
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) bare = false;
  }
  return bare ? std::string(name) : quoted_string(name);
}

// The raw text must be a complete literal with both delimiters, as the first character decides the
// quoting style for the rest.
std::string decode_string(std::string_view raw) {
  char quote = raw.front();
  // The shortest multi-line string is its two delimiters of three quotes each, hence the minimum
  // of six.
  bool multi = raw.size() >= 6 && raw.substr(0, 3) == std::string(3, quote);
  std::string_view body = multi ? raw.substr(3, raw.size() - 6) : raw.substr(1, raw.size() - 2);
  // One line end directly after the opening delimiter is not part of the value; further ones are
  // kept.
  if (multi) {
    if (body.starts_with("\n")) {
      body.remove_prefix(1);
    } else if (body.starts_with("\r\n")) {
      body.remove_prefix(2);
    }
  }
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;  // line ends read as "\n"
    // Strings in single quotes have no escapes, so their backslashes are ordinary characters.
    if (c != '\\' || quote == '\'') {
      out.push_back(c);
      continue;
    }
    // Steps onto the character after the backslash without a bounds check; an accepted string
    // never ends in a lone backslash.
    char e = body[++i];
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'u':
        // Here i is at the 'u' and the digits start one further on. Adding 4 leaves i on the last
        // digit, and the loop's own increment moves past it.
        append_utf8(out, hex_value(body.substr(i + 1, 4)));
        i += 4;
        break;
      case 'U':
        append_utf8(out, hex_value(body.substr(i + 1, 8)));
        i += 8;
        break;
      default:
        // A backslash at the end of a line: the line end and the white space after it vanish.
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r'))
          ++i;
        // The loop above stops on the first character to keep, so i steps back to offset the for
        // loop's increment.
        --i;
    }
  }
  return out;
}

// from_chars understands a minus sign but neither a plus sign nor a base prefix, so those two are
// skipped here: "0x1F" is read from index 2 in base 16 and gives 31. Its error code is not looked
// at, and a number that does not fit leaves the result at 0.
std::int64_t decode_integer(std::string_view raw) {
  std::string digits = strip_underscores(raw);
  int base = 10;
  std::size_t start = 0;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o' || digits[1] == 'b')) {
    base = digits[1] == 'x' ? 16 : digits[1] == 'o' ? 8 : 2;
    start = 2;
  } else if (!digits.empty() && digits[0] == '+') {
    start = 1;
  }
  std::int64_t value = 0;
  std::from_chars(digits.data() + start, digits.data() + digits.size(), value, base);
  return value;
}

double decode_float(std::string_view raw) {
  std::string text = strip_underscores(raw);
  // The sign is taken off and put back at the end, since from_chars refuses a leading plus.
  // Negating last also keeps -0.0 distinct from 0.0.
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.erase(0, 1);
  double value = 0;
  if (text == "inf") {
    value = std::numeric_limits<double>::infinity();
  } else if (text == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports overflow and underflow with the same code and leaves value untouched, so
    // the text itself must show which one happened.
    if (ec == std::errc::result_out_of_range) {
      // Too large or too small: decide by the decimal magnitude.
      auto e = text.find_first_of("eE");
      std::string_view mantissa = std::string_view(text).substr(0, e);
      long exponent = 0;
      if (e != std::string::npos) {
        std::string_view digits = std::string_view(text).substr(e + 1);
        bool minus = digits.starts_with('-');
        if (minus || digits.starts_with('+')) digits.remove_prefix(1);
        std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        // An exponent that overflows long would be left at 0 by from_chars, so more than six
        // digits count as 1000000.
        if (digits.size() > 6) exponent = 1000000;
        if (minus) exponent = -exponent;
      }
      auto dot = mantissa.find('.');
      std::string_view whole = mantissa.substr(0, dot);
      auto first = whole.find_first_not_of('0');
      // The magnitude is the power of ten of the first nonzero digit. For 12e400 that is 2 - 1 +
      // 400 = 401, giving infinity; for 0.001e-400 it is -400 - 2 - 1 = -403, giving zero.
      long magnitude = 0;
      if (first != std::string_view::npos) {
        magnitude = static_cast<long>(whole.size() - first) - 1 + exponent;
      } else if (dot != std::string_view::npos) {
        std::string_view fraction = mantissa.substr(dot + 1);
        magnitude = exponent - static_cast<long>(fraction.find_first_not_of('0')) - 1;
      }
      value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return negative ? -value : value;
}

}  // namespace quillmark::formats::toml
