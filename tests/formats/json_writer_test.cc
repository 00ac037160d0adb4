/*
 * Pins the text the JSON writer produces, in pretty and compact form, and the equality used to
 * compare values. The exact layout, escapes and number spellings are fixed first. Then the written
 * text goes back through the reader to show that no value or number kind is lost. The equality
 * tests come last: the kind of a number and the order of array elements count, but the order of
 * members does not.
 */
#include "formats/json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/json/json_reader.h"
#include "support/json_text.h"

namespace quillmark::formats::json {
namespace {

using testing::parse_json_text;

TEST(JsonWriter, PrettyLayout) {
  const Json value = parse_json_text(R"({"a":1,"b":{},"c":[],"d":[true,null,{"e":"x"}],"f":{"g":-2}})");
  // Without a second argument each level is indented by two spaces. Empty objects and arrays stay
  // closed on one line, and no newline follows the last brace.
  EXPECT_EQ(write_json_pretty(value),
            "{\n  \"a\": 1,\n  \"b\": {},\n  \"c\": [],\n  \"d\": [\n    true,\n    null,\n    {\n      "
            "\"e\": \"x\"\n"
            "    }\n  ],\n  \"f\": {\n    \"g\": -2\n  }\n}");
  // The second argument is the text for one level and is repeated by depth, so the 1 inside the
  // array gets two tabs.
  EXPECT_EQ(write_json_pretty(parse_json_text(R"({"a":[1]})"), "\t"), "{\n\t\"a\": [\n\t\t1\n\t]\n}");
  EXPECT_EQ(write_json_pretty(Json::object()), "{}");
  EXPECT_EQ(write_json_pretty(Json("s")), "\"s\"");
  EXPECT_EQ(write_json_compact(value), R"({"a":1,"b":{},"c":[],"d":[true,null,{"e":"x"}],"f":{"g":-2}})");
}

TEST(JsonWriter, StringEscapes) {
  const std::string raw = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f") + "\xE4\xB8\xAD\xF0\x9F\x98\x80";
  EXPECT_EQ(write_json_compact(Json(raw)),
            "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xE4\xB8\xAD\xF0\x9F\x98\x80\"");
  EXPECT_EQ(write_json_compact(Json::object({{"k\n", 1}})), "{\"k\\n\":1}");
  // The length 3 is needed to keep the zero byte; built from the bare literal, the string would
  // end after `a`.
  EXPECT_EQ(write_json_compact(Json(std::string("a\0b", 3))), "\"a\\u0000b\"");
}

TEST(JsonWriter, Numbers) {
  struct Case {
    Json value;
    std::string text;
  };
  // A finite float always shows a point or an exponent here, so 1.0 cannot be taken for the
  // integer 1. The plain form reaches up to 1e15 and the exponent starts at 1e16; on the small
  // side 0.00001234 is still plain and 1e-6 is not. NaN has no JSON spelling and is written as
  // null.
  const Case cases[] = {
      {Json(0), "0"},
      {Json(-7), "-7"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(1.0), "1.0"},
      {Json(0.0), "0.0"},
      {Json(-0.0), "-0.0"},
      {Json(0.1), "0.1"},
      {Json(1.5), "1.5"},
      {Json(-2.25), "-2.25"},
      {Json(100.0), "100.0"},
      {Json(1e15), "1000000000000000.0"},
      {Json(1e16), "1e16"},
      {Json(1.25e20), "1.25e20"},
      {Json(0.0001), "0.0001"},
      {Json(0.00001234), "0.00001234"},
      {Json(1e-6), "1e-6"},
      {Json(1.5e-7), "1.5e-7"},
      {Json(1.7976931348623157e308), "1.7976931348623157e308"},
      {Json(5e-324), "5e-324"},
      {Json(123456.789), "123456.789"},
      {Json(std::nan("")), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_json_compact(c.value), c.text);
    // NaN is left out because its text, null, does not read back as a number.
    if (c.value.is_number_float() && std::isfinite(c.value.get<double>())) {
      // The text reads back as the same float, never as an integer.
      const Json back = parse_json_text(c.text);
      EXPECT_TRUE(back.is_number_float()) << c.text;
      // -0.0 compares equal to 0.0, so only the text check above sees the sign of zero.
      EXPECT_EQ(back.get<double>(), c.value.get<double>()) << c.text;
    }
  }
}

TEST(JsonWriter, WriteThenReadIsTheSameValue) {
  const char* text =
      R"({"z":[1,-1,1.0,2.5e-9,18446744073709551615,"\u00e9\ud83d\ude00"],"a":{"":null,"b":false}})";
  const Json value = parse_json_text(text);
  EXPECT_TRUE(json_deep_equal(parse_json_text(write_json_pretty(value, "    ")), value));
  // `json_deep_equal` ignores the order of members, so the order, `z` before `a`, is checked by
  // comparing texts.
  EXPECT_EQ(write_json_compact(parse_json_text(write_json_compact(value))), write_json_compact(value));
}

TEST(JsonDeepEqual, KindsAndOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"1.0", "1e0", true},
      {"-1", "-1", true},
      {"18446744073709551615", "-1", false},
      {"0", "false", false},
      {"null", "null", true},
      {"null", "{}", false},
      {R"("a")", R"("a")", true},
      {R"("a")", R"("A")", false},
      {"[1,2]", "[2,1]", false},
      {"[1,2]", "[1,2]", true},
      {"[1]", "[1,1]", false},
      {R"({"a":1,"b":[{"c":2,"d":3}]})", R"({"b":[{"d":3,"c":2}],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"({"a":1})", R"({"b":1})", false},
      {R"({"a":1})", R"({"a":1.0})", false},
  };
  for (const auto& c : cases) {
    // Each pair is compared both ways round, so a check that looks only for the members of its
    // first argument would be caught by the rows where one side has more.
    EXPECT_EQ(json_deep_equal(parse_json_text(c.a), parse_json_text(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(json_deep_equal(parse_json_text(c.b), parse_json_text(c.a)), c.equal) << c.b << " vs " << c.a;
  }
  // A signed integer built in code equals the unsigned one the reader makes.
  EXPECT_TRUE(json_deep_equal(Json(5), parse_json_text("5")));
}

TEST(JsonDeepEqual, WideObjectsInAnyOrder) {
  Json a = Json::object();
  Json b = Json::object();
  for (int i = 0; i < 100; ++i) a["k" + std::to_string(i)] = i;
  for (int i = 99; i >= 0; --i) b["k" + std::to_string(i)] = i;
  EXPECT_TRUE(json_deep_equal(a, b));
  // The value changes from the integer 50 to the float 50.0 and keeps its place, so the kind of
  // one number among 100 members decides the result.
  b["k50"] = 50.0;
  EXPECT_FALSE(json_deep_equal(a, b));
}

}  // namespace
}  // namespace quillmark::formats::json
