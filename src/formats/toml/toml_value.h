// TOML values and tables built by the program (for edits), their default written form, and the decoding of
// scalar texts as the reader accepted them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::formats::toml {

enum class ValueType : std::uint8_t {
  String,
  Integer,
  Float,
  Boolean,
  OffsetDateTime,
  LocalDateTime,
  LocalDate,
  LocalTime,
  Array,
  InlineTable,
};

// A value made by the program. It carries no decoration: the document writes it in its default form.
class Value {
 public:
  static Value string(std::string_view text);
  static Value integer(std::int64_t number);
  static Value floating(double number);
  static Value boolean(bool flag);
  static Value array(std::vector<Value> elements);
  static Value inline_table(std::vector<std::pair<std::string, Value>> members);

  ValueType type() const { return type_; }
  // The scalar's default text (strings quoted and escaped); empty for arrays and inline tables.
  const std::string& scalar_text() const { return text_; }
  const std::vector<Value>& elements() const { return elements_; }
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }

  // The whole value in its default form: "[1, 2]", "{ a = 1 }", "{}".
  std::string text() const;

 private:
  ValueType type_ = ValueType::String;
  std::string text_;
  std::vector<Value> elements_;
  std::vector<std::pair<std::string, Value>> members_;
};

// What an edit places at a key: a value, or a whole table (written with a header of its own).
class Item {
 public:
  using Entries = std::vector<std::pair<std::string, Item>>;

  Item(Value value) : value_(std::move(value)) {}  // NOLINT: a value is an item
  static Item table(Entries entries);

  bool is_table() const { return is_table_; }
  const Value& value() const { return value_; }
  const Entries& entries() const { return entries_; }

 private:
  Item() = default;
  bool is_table_ = false;
  Value value_;
  Entries entries_;
};

// A key as TOML writes it: bare when it may be, else a basic string.
std::string key_text(std::string_view name);

// Digits without the underscores that TOML allows between them.
std::string strip_underscores(std::string_view digits);

// Decoding of scalar texts that the reader accepted (raw as written, quotes included for strings).
std::string decode_string(std::string_view raw);
std::int64_t decode_integer(std::string_view raw);
double decode_float(std::string_view raw);

}  // namespace quillmark::formats::toml
