#include "formats/json/json_reader.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/json/json_scanner.h"

namespace quillmark::formats::json {

namespace {

using ObjectVector = std::vector<std::pair<const std::string, Json>>;

// Objects up to this size find duplicates by scanning; wider ones get a hash index.
constexpr std::size_t kScanLimit = 16;

class Reader {
 public:
  Reader(std::string_view text, ScanOptions options) : in_(text, options) {}

  std::expected<JsonDocument, JsonError> read() {
    JsonDocument document;
    if (!in_.skip_space()) return std::unexpected(in_.error());
    if (in_.at_end() && in_.options().empty_text) {
      document.value = Json(Json::value_t::discarded);
      return document;
    }
    if (!parse_value(document.value, 0)) return std::unexpected(in_.error());
    if (!in_.skip_space()) return std::unexpected(in_.error());
    if (!in_.at_end()) {
      in_.fail_at(in_.pos(), "trailing characters");
      return std::unexpected(in_.error());
    }
    document.has_duplicate_keys = duplicates_;
    return document;
  }

 private:
  bool parse_value(Json& out, std::size_t depth) {
    if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing a value");
    switch (in_.peek()) {
      case '{': return parse_object(out, depth + 1);
      case '[': return parse_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!in_.parse_string(&s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': out = true; return in_.parse_literal("true");
      case 'f': out = false; return in_.parse_literal("false");
      case 'n': out = nullptr; return in_.parse_literal("null");
      default:
        if (in_.peek() == '-' || (in_.peek() >= '0' && in_.peek() <= '9')) return in_.parse_number(&out);
        return in_.fail_at(in_.pos(), "expected value");
    }
  }

  // After a comma: true when the container closes here (allowed only with trailing commas).
  bool closes_after_comma(char close, bool& ok) {
    ok = in_.skip_space();
    if (!ok || in_.at_end() || in_.peek() != close) return false;
    if (!in_.options().trailing_commas) {
      ok = in_.fail_at(in_.pos(), "trailing comma");
      return false;
    }
    in_.set_pos(in_.pos() + 1);
    return true;
  }

  bool parse_array(Json& out, std::size_t depth) {
    if (depth > kMaxDepth) return in_.fail_at(in_.pos(), "recursion limit exceeded");
    in_.set_pos(in_.pos() + 1);
    out = Json::array();
    if (!in_.skip_space()) return false;
    if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing a list");
    if (in_.peek() == ']') {
      in_.set_pos(in_.pos() + 1);
      return true;
    }
    auto& items = out.get_ref<Json::array_t&>();
    for (;;) {
      items.emplace_back();
      if (!parse_value(items.back(), depth)) return false;
      if (!in_.skip_space()) return false;
      if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing a list");
      if (in_.peek() == ',') {
        in_.set_pos(in_.pos() + 1);
        bool ok = true;
        if (closes_after_comma(']', ok)) return true;
        if (!ok) return false;
        continue;
      }
      if (in_.peek() == ']') {
        in_.set_pos(in_.pos() + 1);
        return true;
      }
      return in_.fail_at(in_.pos(), "expected `,` or `]`");
    }
  }

  bool parse_object(Json& out, std::size_t depth) {
    if (depth > kMaxDepth) return in_.fail_at(in_.pos(), "recursion limit exceeded");
    in_.set_pos(in_.pos() + 1);
    out = Json::object();
    if (!in_.skip_space()) return false;
    if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing an object");
    if (in_.peek() == '}') {
      in_.set_pos(in_.pos() + 1);
      return true;
    }
    // Appending straight to the member vector keeps insertion linear; ordered_json's own insert
    // searches every earlier key.
    auto& members = static_cast<ObjectVector&>(out.get_ref<Json::object_t&>());
    std::unordered_map<std::string_view, std::size_t> index;
    for (;;) {
      if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing an object");
      if (in_.peek() != '"') return in_.fail_at(in_.pos(), "key must be a string");
      std::string key;
      if (!in_.parse_string(&key)) return false;
      if (!in_.skip_space()) return false;
      if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing an object");
      if (in_.peek() != ':') return in_.fail_at(in_.pos(), "expected `:`");
      in_.set_pos(in_.pos() + 1);
      if (!in_.skip_space()) return false;
      Json value;
      if (!parse_value(value, depth)) return false;
      add_member(members, index, std::move(key), std::move(value));

      if (!in_.skip_space()) return false;
      if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing an object");
      if (in_.peek() == ',') {
        in_.set_pos(in_.pos() + 1);
        bool ok = true;
        if (closes_after_comma('}', ok)) return true;
        if (!ok) return false;
        continue;
      }
      if (in_.peek() == '}') {
        in_.set_pos(in_.pos() + 1);
        return true;
      }
      return in_.fail_at(in_.pos(), "expected `,` or `}`");
    }
  }

  // A repeated key keeps its first place and takes the new value.
  void add_member(ObjectVector& members, std::unordered_map<std::string_view, std::size_t>& index,
                  std::string key, Json value) {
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
      return;
    }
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

  JsonScanner in_;
  bool duplicates_ = false;
};

}  // namespace

std::expected<JsonDocument, JsonError> parse_json_with(std::string_view text, ScanOptions options) {
  return Reader(text, options).read();
}

std::expected<JsonDocument, JsonError> parse_json_strict(std::string_view text) {
  return parse_json_with(text, ScanOptions{});
}

}  // namespace quillmark::formats::json
