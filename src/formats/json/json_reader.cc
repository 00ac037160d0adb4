#include "formats/json/json_reader.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "formats/json/json_scanner.h"

namespace quillmark::formats::json {

namespace {

using ObjectVector = std::vector<std::pair<const std::string, Json>>;
// Members are gathered with keys that can move: a vector of pairs with const keys copies every member,
// value and all, each time it grows.
// The members of every open object share one stack, so that a file costs a few allocations for them in
// all instead of a growing vector per object.
using MemberList = std::vector<std::pair<std::string, Json>>;

// Objects up to this size find duplicates by scanning; wider ones get a hash index.
constexpr std::size_t kScanLimit = 16;

// Open addressing over member positions, so that growing the member list leaves the index valid. Each
// slot keeps 32 bits of the key's hash beside the position: a new key, the common case, is then told
// apart without reading any member. Only the first member of each key is indexed: a repeat kept as a
// member of its own is never looked up, and placing every repeat along one probe sequence would make each
// repeat cost as much as all the earlier ones.
class KeyIndex {
 public:
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>()(key); }

  // Starts loading the slot where a key of hash `h` is looked for; the reader does this before it reads
  // the member's value, so that the slot is in the cache when the member is added. In a wide object the
  // table is larger than the cache and this wait is most of the index's cost.
  void prefetch(std::size_t h) const {
    if (!slots_.empty()) __builtin_prefetch(slots_.data() + (h & mask()));
  }

  // The position of `key` (of hash `h`) among `members`, counted from `base`; members.size() when absent.
  std::size_t find(const MemberList& members, std::size_t base, std::string_view key, std::size_t h) const {
    if (slots_.empty()) return members.size();
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return members.size();
      const std::size_t position = base + static_cast<std::uint32_t>(slot) - 1;
      if ((slot >> 32) == (h & 0xFFFFFFFFu) && members[position].first == key) return position;
    }
  }

  // Adds the member at `base + position`, whose key (of hash `h`) is not indexed yet.
  void add(const MemberList& members, std::size_t base, std::size_t position, std::size_t h) {
    if ((count_ + 1) * 2 > slots_.size()) grow(members, base, position);
    place(h, position);
    ++count_;
  }

  // Indexes the first `upto` members, from `base`; the reader starts using the index with this.
  void build(const MemberList& members, std::size_t base, std::size_t upto) { grow(members, base, upto); }

  // Tells the index that some key now has more than one member, so that a rebuild indexes only the first.
  void note_repeat() { repeats_ = true; }

  bool empty() const { return slots_.empty(); }

 private:
  std::size_t mask() const { return slots_.size() - 1; }

  void place(std::size_t h, std::size_t position) {
    std::size_t i = h & mask();
    while (slots_[i] != 0) i = (i + 1) & mask();
    slots_[i] =
        (static_cast<std::uint64_t>(h & 0xFFFFFFFFu) << 32) | static_cast<std::uint32_t>(position + 1);
  }

  // Members before `upto` are indexed, each key at its first member; the table doubles until it is at
  // most half full.
  void grow(const MemberList& members, std::size_t base, std::size_t upto) {
    std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
    while (size < (upto + 1) * 2) size *= 2;
    slots_.assign(size, 0);
    count_ = 0;
    for (std::size_t k = 0; k < upto; ++k) {
      const std::string& key = members[base + k].first;
      const std::size_t h = hash(key);
      if (repeats_ && find(members, base, key, h) != members.size()) continue;
      place(h, k);
      ++count_;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;  // keys indexed
  bool repeats_ = false;   // some key has more than one member
};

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
    if (!parse_value(document.value, 0) || !in_.finish()) return std::unexpected(in_.error());
    document.has_duplicate_keys = duplicates_;
    return document;
  }

 private:
  bool parse_value(Json& out, std::size_t depth) {
    if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing a value");
    switch (in_.peek()) {
      case '{':
        return parse_object(out, depth + 1);
      case '[':
        return parse_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!in_.parse_string(&s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return in_.parse_literal("true");
      case 'f':
        out = false;
        return in_.parse_literal("false");
      case 'n':
        out = nullptr;
        return in_.parse_literal("null");
      default:
        if (in_.peek() == '-' || (in_.peek() >= '0' && in_.peek() <= '9')) return in_.parse_number(&out);
        return in_.fail_at(in_.pos(), "expected value");
    }
  }

  bool parse_array(Json& out, std::size_t depth) {
    out = Json::array();
    auto next = in_.open_container(']', depth);
    if (next != JsonScanner::Next::Item) return next == JsonScanner::Next::Closed;
    const std::size_t base = items_.size();
    do {
      Json item;
      if (!parse_value(item, depth)) return false;
      items_.push_back(std::move(item));
      next = in_.after_item(']');
    } while (next == JsonScanner::Next::Item);
    return next == JsonScanner::Next::Closed && store_items(out, base);
  }

  bool store_items(Json& out, std::size_t base) {
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(items_.size() - base);
    for (std::size_t i = base; i < items_.size(); ++i) items.push_back(std::move(items_[i]));
    items_.resize(base);
    return true;
  }

  bool parse_object(Json& out, std::size_t depth) {
    out = Json::object();
    auto next = in_.open_container('}', depth);
    if (next != JsonScanner::Next::Item) return next == JsonScanner::Next::Closed;
    const std::size_t base = members_.size();
    KeyIndex index;
    do {
      if (in_.peek() != '"') return in_.fail_at(in_.pos(), "key must be a string");
      std::string key;
      if (!in_.parse_string(&key)) return false;
      const std::size_t h = index.empty() ? 0 : KeyIndex::hash(key);
      index.prefetch(h);
      if (!in_.after_name()) return false;
      Json value;
      if (!parse_value(value, depth)) return false;
      add_member(base, index, std::move(key), h, std::move(value));
      next = in_.after_item('}');
    } while (next == JsonScanner::Next::Item);
    return next == JsonScanner::Next::Closed && store(out, base);
  }

  // Moves the gathered members into the object in one pass; ordered_json's own insert would search every
  // earlier key for each one.
  bool store(Json& out, std::size_t base) {
    auto& object = static_cast<ObjectVector&>(out.get_ref<Json::object_t&>());
    object.reserve(members_.size() - base);
    for (std::size_t i = base; i < members_.size(); ++i) {
      object.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
    }
    members_.resize(base);
    return true;
  }

  // A repeated key keeps its first place and takes the new value, unless repeats are kept as members of
  // their own. `h` is the key's hash when the index is in use.
  void add_member(std::size_t base, KeyIndex& index, std::string key, std::size_t h, Json value) {
    std::size_t found = members_.size();
    if (!index.empty()) {
      found = index.find(members_, base, key, h);
    } else {
      for (std::size_t i = base; i < members_.size(); ++i) {
        if (members_[i].first == key) {
          found = i;
          break;
        }
      }
    }
    const bool repeat = found < members_.size();
    if (repeat) {
      duplicates_ = true;
      if (!in_.options().keep_repeats) {
        members_[found].second = std::move(value);
        return;
      }
      index.note_repeat();
    }
    members_.emplace_back(std::move(key), std::move(value));
    const std::size_t count = members_.size() - base;
    if (index.empty()) {
      if (count > kScanLimit) index.build(members_, base, count);
    } else if (!repeat) {
      index.add(members_, base, count - 1, h);
    }
  }

  MemberList members_;
  std::vector<Json> items_;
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

std::expected<JsonDocument, JsonError> parse_json_keeping_repeats(std::string_view text) {
  return parse_json_with(text, ScanOptions{.keep_repeats = true});
}

}  // namespace quillmark::formats::json
