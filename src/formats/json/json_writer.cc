/*
 * Writes JSON values as text, finds the indent used in an existing text, and compares two values
 * by meaning. The pretty and the compact writer each recurse through arrays and objects, appending
 * to one string that is handed down, and pass everything else to write_scalar, so strings and
 * numbers look the same in both forms. Nothing is kept between calls. Writing and comparing
 * recurse once per nesting level, so the depth of the value sets the stack they need.
 */
#include "formats/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "common/utf8.h"

namespace quillmark::formats::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// `run` marks the first byte not yet written, so stretches without escapes are copied in one
// piece. Bytes from 0x80 up pass through unchanged: UTF-8 is neither escaped nor checked.
void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

// The shortest digits that read back as `d`, laid out as a float: a fraction when the decimal point falls
// within 16 digits of the first one, an exponent otherwise, and ".0" on whole numbers so that the text
// never reads back as an integer.
void write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    // JSON has no text for these; the reader never yields them.
    out.append("null");
    return;
  }
  char buf[64];
  // The scientific form gives the shortest digits and the exponent separately, for the layout
  // below. It fits the buffer with much room to spare, so the result code is not looked at.
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // The sign goes out first and the rest works on the magnitude; negative zero keeps its sign as
  // "-0.0".
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e_at + 1);
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                  exponent);
  const long length = static_cast<long>(digits.size());
  // For 12.5 the text is "1.25e+01": digits "125", length 3, kk = 2 and k = -1, so the point falls
  // after two digits.
  const long kk = exponent + 1;  // 10^(kk-1) <= |d| < 10^kk
  const long k = kk - length;    // exponent of the last digit
  // Whole numbers: 1500 has digits "15", kk = 4 and k = 2, which gives "1500.0". Zero has kk = 1
  // and k = 0 and gives "0.0".
  if (k >= 0 && kk <= 16) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.00125 has kk = -2, so two zeros go before "125". The smallest power of ten written this
    // way is 0.00001; 1e-6 takes the exponent form.
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    // 1e16 has kk = 17 and comes out as "1e16"; the 'e' alone makes it read back as a float, so no
    // point is needed.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.append(std::to_string(kk - 1));
  }
}

template <typename T>
void write_integer(std::string& out, T v) {
  // The longest 64-bit integer takes 20 characters, sign included.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_scalar(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out.append("null");
      break;
    case Json::value_t::boolean:
      out.append(value.get_ref<const Json::boolean_t&>() ? "true" : "false");
      break;
    case Json::value_t::string:
      write_string(out, value.get_ref<const Json::string_t&>());
      break;
    case Json::value_t::number_integer:
      write_integer(out, value.get_ref<const Json::number_integer_t&>());
      break;
    // Kept apart from the signed case so that values above 9223372036854775807 are not written as
    // negative numbers.
    case Json::value_t::number_unsigned:
      write_integer(out, value.get_ref<const Json::number_unsigned_t&>());
      break;
    case Json::value_t::number_float:
      write_double(out, value.get_ref<const Json::number_float_t&>());
      break;
    default:
      // Binary and discarded values have no JSON text.
      out.append("null");
      break;
  }
}

// Holds a reference to the output and a view of the indent, so both must outlive the writer.
class PrettyWriter {
 public:
  PrettyWriter(std::string& out, std::string_view indent) : out_(out), indent_(indent) {}

  // `level` is the depth of the line on which the value starts. The caller has already written
  // that line's indent, and a key if there is one, so only inner lines and the closing bracket are
  // indented here. For {"a":[1]} the five lines stand at levels 0, 1, 2, 1 and 0.
  void write(const Json& value, std::size_t level) {
    if (value.is_object()) {
      const auto& members = value.get_ref<const Json::object_t&>();
      if (members.empty()) {
        out_.append("{}");
        return;
      }
      out_.push_back('{');
      bool first = true;
      for (const auto& [key, member] : members) {
        // The comma goes before each member except the first, so none is left before the closing
        // brace.
        if (!first) out_.push_back(',');
        first = false;
        newline(level + 1);
        write_string(out_, key);
        out_.append(": ");
        write(member, level + 1);
      }
      newline(level);
      out_.push_back('}');
    } else if (value.is_array()) {
      const auto& items = value.get_ref<const Json::array_t&>();
      if (items.empty()) {
        out_.append("[]");
        return;
      }
      out_.push_back('[');
      bool first = true;
      for (const auto& item : items) {
        if (!first) out_.push_back(',');
        first = false;
        newline(level + 1);
        write(item, level + 1);
      }
      newline(level);
      out_.push_back(']');
    } else {
      write_scalar(out_, value);
    }
  }

 private:
  void newline(std::size_t level) {
    out_.push_back('\n');
    for (std::size_t i = 0; i < level; ++i) out_.append(indent_);
  }

  std::string& out_;
  std::string_view indent_;
};

void write_compact(std::string& out, const Json& value) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, key);
      out.push_back(':');
      write_compact(out, member);
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value.get_ref<const Json::array_t&>()) {
      if (!first) out.push_back(',');
      first = false;
      write_compact(out, item);
    }
    out.push_back(']');
  } else {
    write_scalar(out, value);
  }
}

// The library's is_number_integer() is true for signed and unsigned integers alike.
bool is_integer(const Json& v) {
  return v.is_number_integer();
}

// Objects up to this size are matched by scanning; wider ones through a hash index.
constexpr std::size_t kScanLimit = 16;

}  // namespace

std::string write_json_pretty(const Json& value, std::string_view indent) {
  std::string out;
  append_json_pretty(out, value, indent);
  return out;
}

// Starts at level 0 without a line break, so the value continues right where `out` ends.
void append_json_pretty(std::string& out, const Json& value, std::string_view indent) {
  PrettyWriter(out, indent).write(value, 0);
}

std::string write_json_compact(const Json& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

std::string detect_indent_unit(std::string_view text) {
  const auto only = [](std::string_view run, char c) {
    return run.find_first_not_of(c) == std::string_view::npos;
  };
  // The search begins after the first line feed, so a text on a single line gets the default of
  // two spaces.
  std::size_t start = text.find('\n');
  while (start != std::string_view::npos) {
    ++start;
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t run = leading_white_space(line);
    // A run as long as the line means a blank line, which says nothing about the indent.
    if (run > 0 && run < line.size()) {
      const std::string_view lead = line.substr(0, run);
      // The whole lead is taken as one unit: a line led by four spaces gives four. A lead that
      // mixes tabs and spaces is passed over and the search goes on.
      if (only(lead, ' ') || only(lead, '\t')) return std::string(lead);
    }
    start = end;
  }
  return "  ";
}

bool json_deep_equal(const Json& a, const Json& b) {
  // Integers come before the type check because 1 may be held as signed in one value and unsigned
  // in the other, and these are different types.
  if (is_integer(a) || is_integer(b)) {
    if (!is_integer(a) || !is_integer(b)) return false;
    // Both kinds of integer compare by value; a negative one never equals an unsigned one.
    const bool a_neg = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    const bool b_neg = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    // Without this step -1 would equal 18446744073709551615, since reading it as unsigned wraps
    // around.
    if (a_neg != b_neg) return false;
    if (a_neg) return a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float:
      // Plain double comparison: 0.0 equals -0.0, and a NaN does not equal itself.
      return a.get_ref<const Json::number_float_t&>() == b.get_ref<const Json::number_float_t&>();
    case Json::value_t::array: {
      const auto& x = a.get_ref<const Json::array_t&>();
      const auto& y = b.get_ref<const Json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!json_deep_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      const auto& x = a.get_ref<const Json::object_t&>();
      const auto& y = b.get_ref<const Json::object_t&>();
      // With equal sizes and no repeated keys, finding each key of one object in the other is
      // enough; no second pass the other way is needed.
      if (x.size() != y.size()) return false;
      if (x.size() <= kScanLimit) {
        for (const auto& [key, value] : x) {
          const auto it = y.find(key);
          if (it == y.end() || !json_deep_equal(value, it->second)) return false;
        }
        return true;
      }
      // The index holds views of the keys and pointers to the values in `b`, so it is valid only
      // while `b` stays unchanged. Building it costs one pass, after which each key is looked up
      // by hash instead of by a scan.
      std::unordered_map<std::string_view, const Json*> index;
      index.reserve(y.size());
      for (const auto& [key, value] : y) index.emplace(key, &value);
      for (const auto& [key, value] : x) {
        const auto it = index.find(key);
        if (it == index.end() || !json_deep_equal(value, *it->second)) return false;
      }
      return true;
    }
    default:
      // The types are known to match here, and nulls, booleans and strings have no members whose
      // order could matter, so the library's comparison serves.
      return a == b;
  }
}

}  // namespace quillmark::formats::json
