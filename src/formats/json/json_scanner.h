// The token level shared by the JSON readers: white space (and comments where allowed), strings, numbers
// and literals, each checked exactly; errors at a byte offset with the reader's own words.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"
#include "formats/json/json_reader.h"

namespace quillmark::formats::json {

struct ScanOptions {
  bool comments = false;         // line and block comments count as white space
  bool trailing_commas = false;  // a comma may follow the last member or element
  bool empty_text = false;       // a text without a value is no error (its value is then discarded)
  bool keep_repeats = false;     // a repeated key adds a member instead of replacing the earlier value
};

class JsonScanner {
 public:
  JsonScanner(std::string_view text, ScanOptions options) : text_(text), options_(options) {}

  std::string_view text() const { return text_; }
  const ScanOptions& options() const { return options_; }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  const JsonError& error() const { return error_; }

  // Records the error at `offset` and answers false, so that callers can `return fail_at(...)`.
  bool fail_at(std::size_t offset, std::string_view message);

  // Skips white space, and comments when they are allowed; false on an unterminated block comment.
  bool skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && options_.comments && pos_ + 1 < text_.size() &&
                 (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*')) {
        if (!skip_comment()) return false;
      } else {
        break;
      }
    }
    return true;
  }

  // At the opening quote; leaves the position after the closing one. Decodes into `out` when it is not
  // null; `escaped` (when not null) tells whether the string held any escape.
  bool parse_string(std::string* out, bool* escaped = nullptr);

  // At a minus sign or digit. Stores the value into `out` when it is not null.
  bool parse_number(Json* out);

  // At the first letter of true, false or null.
  bool parse_literal(std::string_view word);

  // The punctuation of arrays and objects, shared by every reader so that both read containers alike. A
  // container is told by its closing bracket: ']' for an array, '}' for an object.
  enum class Next { Item, Closed, Failed };

  // At the opening bracket of a container `depth` levels deep: steps over the bracket and the white space
  // after it, and over the closing bracket too when the container is empty. Item means a member or element
  // starts here.
  Next open_container(char close, std::size_t depth) {
    if (depth > kMaxDepth) return failed(pos_, "recursion limit exceeded");
    ++pos_;
    if (!skip_space()) return Next::Failed;
    if (at_end()) return failed(pos_, eof_in(close));
    if (text_[pos_] != close) return Next::Item;
    ++pos_;
    return Next::Closed;
  }

  // After a member's quoted name: white space, the colon, white space; the value is due next.
  bool after_name() {
    if (!skip_space()) return false;
    if (at_end()) return fail_at(pos_, eof_in('}'));
    if (text_[pos_] != ':') return fail_at(pos_, "expected `:`");
    ++pos_;
    return skip_space();
  }

  // After a member or element: a comma and the next item, or the closing bracket. A comma right before
  // the closing bracket is a trailing comma; the container then closes only when those are allowed.
  Next after_item(char close) {
    if (!skip_space()) return Next::Failed;
    if (at_end()) return failed(pos_, eof_in(close));
    if (text_[pos_] == close) {
      ++pos_;
      return Next::Closed;
    }
    if (text_[pos_] != ',') return failed(pos_, close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
    ++pos_;
    if (!skip_space()) return Next::Failed;
    // A member's name or an element is due; the words say which.
    if (at_end()) return failed(pos_, close == '}' ? eof_in(close) : "EOF while parsing a value");
    if (text_[pos_] != close) return Next::Item;
    if (!options_.trailing_commas) return failed(pos_, "trailing comma");
    ++pos_;
    return Next::Closed;
  }

  // After the root value: nothing but white space (and comments where allowed) may follow.
  bool finish() {
    if (!skip_space()) return false;
    return at_end() || fail_at(pos_, "trailing characters");
  }

 private:
  bool skip_comment();
  bool read_hex4(unsigned& out);
  Next failed(std::size_t offset, std::string_view message) {
    fail_at(offset, message);
    return Next::Failed;
  }
  static std::string_view eof_in(char close) {
    return close == '}' ? "EOF while parsing an object" : "EOF while parsing a list";
  }

  std::string_view text_;
  ScanOptions options_;
  std::size_t pos_ = 0;
  JsonError error_;
};

// The strict reader with the given relaxations.
std::expected<JsonDocument, JsonError> parse_json_with(std::string_view text, ScanOptions options);

}  // namespace quillmark::formats::json
