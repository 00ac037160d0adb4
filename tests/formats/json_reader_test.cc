/*
 * Pins the strict JSON reader: which texts it accepts, which number kind each literal becomes, and
 * the exact message and position of each refusal. Accepted values are mostly checked by writing
 * them back compactly, so those checks also lean on the JSON writer. The later tests compare the
 * two ways of treating repeated keys. One reader folds repeats into a single member and the other
 * keeps them all, while both report them through `has_duplicate_keys`. Wide objects are built by a
 * helper so that the same rules are checked at both sizes.
 */
#include "formats/json/json_reader.h"

#include <gtest/gtest.h>

#include <limits>

#include "formats/json/json_writer.h"

namespace quillmark::formats::json {
namespace {

TEST(JsonReader, Values) {
  struct Case {
    const char* text;
    const char* compact;  // how the value writes back
  };
  // The number rows mark the borders between kinds. 18446744073709551615 is the largest unsigned
  // 64-bit value and stays an integer; one more turns into a float, and so does one below the
  // smallest signed value. A float too small to hold, such as 1e-400, is accepted as 0.0, and "-0"
  // is an integer and loses its sign.
  const Case cases[] = {
      {" {\"a\" : [ 1 , -2 , 3.5 ] }\r\n\t", R"({"a":[1,-2,3.5]})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"true", "true"},
      {"null", "null"},
      {R"("\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00")",
       "\"\\\"\\\\/\\b\\f\\n\\r\\tA\xC3\xA9\xF0\x9F\x98\x80\""},
      {"-0", "0"},
      {"0.0", "0.0"},
      {"1e2", "100.0"},
      {"1E-2", "0.01"},
      {"1e-400", "0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"", "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_strict(c.text);
    // The streamed part is evaluated only when the assertion fails, so `error()` is not touched on
    // a value that parsed.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(write_json_compact(parsed->value), c.compact) << c.text;
    EXPECT_FALSE(parsed->has_duplicate_keys);
  }
}

TEST(JsonReader, NumberKinds) {
  EXPECT_TRUE(parse_json_strict("1")->value.is_number_unsigned());
  EXPECT_TRUE(parse_json_strict("-1")->value.is_number_integer());
  // `is_number_integer` is true for unsigned numbers as well, so this second check is what shows
  // that -1 is stored as signed.
  EXPECT_FALSE(parse_json_strict("-1")->value.is_number_unsigned());
  EXPECT_TRUE(parse_json_strict("1.0")->value.is_number_float());
  EXPECT_TRUE(parse_json_strict("1e0")->value.is_number_float());
  EXPECT_EQ(parse_json_strict("18446744073709551615")->value.get<std::uint64_t>(),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(JsonReader, Errors) {
  // `offset` is a byte index from 0, while `line` and `column` count from 1. The column counts
  // characters, not bytes: after a quote and one three-byte character, a bad byte has offset 4 but
  // column 3.
  struct Case {
    std::string text;
    std::size_t offset;
    std::size_t line;
    std::size_t column;
    const char* message;
  };
  const Case cases[] = {
      {"", 0, 1, 1, "EOF while parsing a value"},
      {"   ", 3, 1, 4, "EOF while parsing a value"},
      {"{\"a\": 1,}", 8, 1, 9, "trailing comma"},
      {"[1,\n]", 4, 2, 1, "trailing comma"},
      {"// c\n{}", 0, 1, 1, "expected value"},
      {"{\n  /* c */ \"a\": 1}", 4, 2, 3, "key must be a string"},
      {"{} x", 3, 1, 4, "trailing characters"},
      {"{\"a\" 1}", 5, 1, 6, "expected `:`"},
      {"{\"a\": 1 \"b\": 2}", 8, 1, 9, "expected `,` or `}`"},
      {"[1 2]", 3, 1, 4, "expected `,` or `]`"},
      {"{\"a\": 1", 7, 1, 8, "EOF while parsing an object"},
      {"[1", 2, 1, 3, "EOF while parsing a list"},
      {"\"abc", 4, 1, 5, "EOF while parsing a string"},
      {"tru", 3, 1, 4, "EOF while parsing a value"},
      {"nul!", 3, 1, 4, "expected ident"},
      {"01", 1, 1, 2, "invalid number"},
      {"1.", 2, 1, 3, "EOF while parsing a value"},
      {"1.e3", 2, 1, 3, "invalid number"},
      {"-", 1, 1, 2, "EOF while parsing a value"},
      {"+1", 0, 1, 1, "expected value"},
      {"[1e999]", 1, 1, 2, "number out of range"},
      {"\"a\tb\"", 2, 1, 3, "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\"\\x\"", 2, 1, 3, "invalid escape"},
      {"\"\\u12G4\"", 5, 1, 6, "invalid escape"},
      {"\"\\udc00\"", 1, 1, 2, "lone trailing surrogate in hex escape"},
      {"\"\\ud800x\"", 1, 1, 2, "lone leading surrogate in hex escape"},
      {"\"\\ud800\\u0041\"", 1, 1, 2, "lone leading surrogate in hex escape"},
      {"\"\xC0\xAF\"", 1, 1, 2, "invalid unicode code point"},
      {"\"\xED\xA0\x80\"", 1, 1, 2, "invalid unicode code point"},
      {"\"\xE4\xB8\"", 1, 1, 2, "invalid unicode code point"},
      {"\"\xE4\xB8\xAD\xFF\"", 4, 1, 3, "invalid unicode code point"},
      {"\xEF\xBB\xBF{}", 0, 1, 1, "expected value"},
      {"\xE4\xB8\xAD", 0, 1, 1, "expected value"},
      {std::string(127, '[') + std::string(127, ']'), 0, 0, 0, nullptr},
      {std::string(128, '[') + std::string(128, ']'), 127, 1, 128, "recursion limit exceeded"},
      {"{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}", 131, 1, 132,
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_strict(c.text);
    // A null message marks a text that must parse. Nesting of 127 passes and the 128th opening
    // bracket fails, at offset 127. Objects count too: after the five bytes of `{"a":` the 127th
    // bracket is already level 128, at offset 5 + 126 = 131.
    if (c.message == nullptr) {
      EXPECT_TRUE(parsed.has_value()) << c.text;
      continue;
    }
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
    EXPECT_EQ(parsed.error().offset, c.offset) << c.text;
    EXPECT_EQ(parsed.error().line, c.line) << c.text;
    EXPECT_EQ(parsed.error().column, c.column) << c.text;
  }
}

TEST(JsonReader, ErrorsNeverQuoteTheText) {
  // The three texts fail in different places: at a bare word, at a missing comma and at a missing
  // colon. In each the marked text lies at or just before the error.
  for (const char* text : {"{\"secret-key\": sk-123}", "[\"sk-123\" \"x\"]", "{\"sk-123\"}"}) {
    auto parsed = parse_json_strict(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message.find("sk-123"), std::string::npos) << parsed.error().message;
  }
}

// An object of the members "k0": 0 to "k999": 999 and then `more`: wide enough for the indexed road.
std::string wide_object(std::string_view more) {
  std::string wide = "{";
  // Each member ends with a comma, so `more` must hold at least one member; an empty one would
  // leave a trailing comma, which the strict reader refuses.
  for (int i = 0; i < 1000; ++i) wide += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  return wide.append(more).append("}");
}

// The members of an object as the reader stored them, in order.
const std::vector<std::pair<const std::string, Json>>& members_of(const Json& object) {
  // The object type of this `Json` derives from a vector of pairs, so the cast only views it as
  // its base and copies nothing. The result refers into `object`, which must outlive it. `get_ref`
  // throws if the value is not an object.
  return static_cast<const std::vector<std::pair<const std::string, Json>>&>(
      object.get_ref<const Json::object_t&>());
}

// With `a` read as 1 and later as `{"x":3}`, the later value lands in the first slot, so `a` still
// comes before `b`.
TEST(JsonReader, DuplicateKeysKeepFirstPlaceAndLastValue) {
  auto small = parse_json_strict(R"({"a": 1, "b": 2, "a": {"x": 3}})");
  ASSERT_TRUE(small.has_value());
  EXPECT_TRUE(small->has_duplicate_keys);
  EXPECT_EQ(write_json_compact(small->value), R"({"a":{"x":3},"b":2})");

  // A wide object takes the indexed road; the answer is the same.
  auto parsed = parse_json_strict(wide_object("\"k500\": \"again\", \"k999\": null, \"\\u006b3\": true"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->has_duplicate_keys);
  const auto& members = members_of(parsed->value);
  // Three repeats were read after the 1000 members, and none of them added a slot.
  ASSERT_EQ(members.size(), 1000u);
  EXPECT_EQ(members[500].first, "k500");
  EXPECT_EQ(members[500].second, "again");
  EXPECT_TRUE(members[999].second.is_null());
  EXPECT_EQ(members[3].second, true);
  EXPECT_EQ(members[4].second, 4u);

  auto nested = parse_json_strict(R"({"a": {"b": 1, "b": 2}})");
  ASSERT_TRUE(nested.has_value());
  EXPECT_TRUE(nested->has_duplicate_keys);
  // A name is a repeat only within one object; the same name at another level or in a sibling does
  // not set the flag.
  EXPECT_FALSE(parse_json_strict(R"({"a": {"b": 1}, "b": {"a": 2}})")->has_duplicate_keys);
}

// The command calls keep every repeat as a member of its own, in the order read, at any depth and in
// objects of either size; a lookup meets the first.
TEST(JsonReader, KeepingRepeatsKeepsEveryMember) {
  auto small = parse_json_keeping_repeats(R"({"a": 1, "b": 2, "\u0061": {"x": 3, "x": [4]}})");
  ASSERT_TRUE(small.has_value());
  EXPECT_TRUE(small->has_duplicate_keys);
  // Both repeats survive, the outer `a` spelled with an escape and the inner `x`, each written
  // where it was read.
  EXPECT_EQ(write_json_compact(small->value), R"({"a":1,"b":2,"a":{"x":3,"x":[4]}})");
  EXPECT_EQ(small->value["a"], 1);

  auto parsed = parse_json_keeping_repeats(wide_object("\"k500\": \"again\", \"k3\": true"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->has_duplicate_keys);
  const auto& members = members_of(parsed->value);
  // The 1000 members plus two repeats, which stand at the end as indexes 1000 and 1001.
  ASSERT_EQ(members.size(), 1002u);
  EXPECT_EQ(members[1000].first, "k500");
  EXPECT_EQ(members[1000].second, "again");
  EXPECT_EQ(members[1001].first, "k3");
  EXPECT_EQ(parsed->value["k500"], 500);
  EXPECT_EQ(parsed->value["k3"], 3);

  // Without a repeat the two readers agree.
  auto plain = parse_json_keeping_repeats(R"({"a": {"b": 1}, "b": [{"a": 2}]})");
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->has_duplicate_keys);
  EXPECT_EQ(plain->value, parse_json_strict(R"({"a": {"b": 1}, "b": [{"a": 2}]})")->value);
}

}  // namespace
}  // namespace quillmark::formats::json
