#include "formats/json/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/text.h"

namespace quillmark::formats::json {

namespace {

using ObjectVector = std::vector<std::pair<const std::string, Json>>;

// Objects up to this size find duplicates by scanning; wider ones get a hash index.
constexpr std::size_t kScanLimit = 16;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<JsonDocument, JsonError> read() {
    JsonDocument document;
    skip_space();
    if (!parse_value(document.value, 0)) return std::unexpected(error_);
    skip_space();
    if (pos_ != text_.size()) {
      fail_at(pos_, "trailing characters");
      return std::unexpected(error_);
    }
    document.has_duplicate_keys = duplicates_;
    return document;
  }

 private:
  bool fail_at(std::size_t offset, std::string message) {
    const auto where = line_column_at(text_, offset);
    error_ = JsonError{offset, where.line, where.column, std::move(message)};
    return false;
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  bool parse_value(Json& out, std::size_t depth) {
    if (at_end()) return fail_at(pos_, "EOF while parsing a value");
    switch (peek()) {
      case '{': return parse_object(out, depth + 1);
      case '[': return parse_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': return parse_literal("true", out, Json(true));
      case 'f': return parse_literal("false", out, Json(false));
      case 'n': return parse_literal("null", out, Json(nullptr));
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
        return fail_at(pos_, "expected value");
    }
  }

  bool parse_literal(std::string_view word, Json& out, Json value) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) return fail_at(text_.size(), "EOF while parsing a value");
      if (text_[pos_ + i] != word[i]) return fail_at(pos_ + i, "expected ident");
    }
    pos_ += word.size();
    out = std::move(value);
    return true;
  }

  bool parse_number(Json& out) {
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
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail_at(pos_, "invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return fail_at(pos_, "invalid number");
    }
    if (!at_end() && peek() == '.') {
      integral = false;
      ++pos_;
      if (at_end()) return fail_at(pos_, "EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) return fail_at(pos_, "invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail_at(pos_, "EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) return fail_at(pos_, "invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (integral) {
      if (negative) {
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && p == last) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(first, last, v);
        if (ec == std::errc() && p == last) {
          out = v;
          return true;
        }
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      // Underflow to zero is fine; overflow to infinity is not a number JSON can hold.
      if (std::isinf(std::strtod(std::string(first, last).c_str(), nullptr))) {
        return fail_at(start, "number out of range");
      }
      d = std::strtod(std::string(first, last).c_str(), nullptr);
    } else if (ec != std::errc() || p != last) {
      return fail_at(start, "invalid number");
    }
    out = d;
    return true;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(unsigned& out) {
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

  static void append_utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // At the opening quote; leaves pos_ after the closing one.
  bool parse_string(std::string& out) {
    ++pos_;
    for (;;) {
      // Copy the plain run in one piece.
      const std::size_t run_start = pos_;
      while (pos_ < text_.size()) {
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(text_.data() + run_start, pos_ - run_start);
      if (at_end()) return fail_at(pos_, "EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        const std::size_t n = valid_utf8_prefix(text_.substr(pos_, 4)) ;
        // A sequence is valid when its whole length decodes; check the lead byte's length.
        const std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (n < want) return fail_at(pos_, "invalid unicode code point");
        out.append(text_.data() + pos_, want);
        pos_ += want;
        continue;
      }
      // Escape.
      ++pos_;
      if (at_end()) return fail_at(pos_, "EOF while parsing a string");
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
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
          append_utf8(out, cp);
          break;
        }
        default: return fail_at(pos_ - 1, "invalid escape");
      }
    }
  }

  bool parse_array(Json& out, std::size_t depth) {
    if (depth > kMaxDepth) return fail_at(pos_, "recursion limit exceeded");
    ++pos_;
    out = Json::array();
    skip_space();
    if (at_end()) return fail_at(pos_, "EOF while parsing a list");
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    auto& items = out.get_ref<Json::array_t&>();
    for (;;) {
      items.emplace_back();
      if (!parse_value(items.back(), depth)) return false;
      skip_space();
      if (at_end()) return fail_at(pos_, "EOF while parsing a list");
      if (peek() == ',') {
        ++pos_;
        skip_space();
        if (!at_end() && peek() == ']') return fail_at(pos_, "trailing comma");
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      return fail_at(pos_, "expected `,` or `]`");
    }
  }

  bool parse_object(Json& out, std::size_t depth) {
    if (depth > kMaxDepth) return fail_at(pos_, "recursion limit exceeded");
    ++pos_;
    out = Json::object();
    skip_space();
    if (at_end()) return fail_at(pos_, "EOF while parsing an object");
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    // Appending straight to the member vector keeps insertion linear; ordered_json's own insert
    // searches every earlier key.
    auto& members = static_cast<ObjectVector&>(out.get_ref<Json::object_t&>());
    std::unordered_map<std::string_view, std::size_t> index;
    for (;;) {
      if (at_end()) return fail_at(pos_, "EOF while parsing an object");
      if (peek() != '"') return fail_at(pos_, "key must be a string");
      std::string key;
      if (!parse_string(key)) return false;
      skip_space();
      if (at_end()) return fail_at(pos_, "EOF while parsing an object");
      if (peek() != ':') return fail_at(pos_, "expected `:`");
      ++pos_;
      skip_space();
      Json value;
      if (!parse_value(value, depth)) return false;

      std::size_t found = members.size();
      if (members.size() < kScanLimit) {
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (members[i].first == key) {
            found = i;
            break;
          }
        }
      } else {
        if (index.empty()) {
          index.reserve(members.size() * 2);
          for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        }
        if (auto it = index.find(key); it != index.end()) found = it->second;
      }
      if (found < members.size()) {
        duplicates_ = true;
        members[found].second = std::move(value);
      } else {
        const bool indexed = !index.empty();
        if (indexed && members.size() == members.capacity()) {
          // The index holds views into the keys; a reallocation moves them.
          members.reserve(members.size() * 2);
          index.clear();
          for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        }
        members.emplace_back(std::move(key), std::move(value));
        if (indexed) index.emplace(members.back().first, members.size() - 1);
      }

      skip_space();
      if (at_end()) return fail_at(pos_, "EOF while parsing an object");
      if (peek() == ',') {
        ++pos_;
        skip_space();
        if (!at_end() && peek() == '}') return fail_at(pos_, "trailing comma");
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      return fail_at(pos_, "expected `,` or `}`");
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool duplicates_ = false;
  JsonError error_;
};

}  // namespace

std::expected<JsonDocument, JsonError> parse_json_strict(std::string_view text) { return Reader(text).read(); }

}  // namespace quillmark::formats::json
