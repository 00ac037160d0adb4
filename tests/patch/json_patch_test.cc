/*
 * Applies patches to JSON text and compares the complete result, or the complete error sentence,
 * so that layout and key order are checked along with the values. Three functions build tables of
 * cases, and run() sends each row through apply_json_patch. The tests after them look at what a
 * table cannot show: the error's fields, that a patch can be used again, a wide object and style
 * detection alone.
 */
#include "patch/json_patch.h"

#include <gtest/gtest.h>

#include <functional>

#include "formats/json/json_reader.h"
#include "support/json_text.h"

namespace quillmark::patch {
namespace {

// The old text is passed beside this path, which shows up in the expected error sentences.
constexpr std::string_view kFile = "/home/u/.claude/settings.json";

using testing::parse_json_text;

// Key filters for remove_matching: this one picks by prefix, while any_key accepts whatever it is
// given, so that what survives does so for another reason than its name.
bool is_anthropic(std::string_view key) {
  return key.starts_with("ANTHROPIC_");
}
bool any_key(std::string_view) {
  return true;
}

JsonPatchSet set_one(KeyPath path, Json value) {
  JsonPatchSet patch;
  patch.set.push_back({std::move(path), std::move(value)});
  return patch;
}

// An old of nullopt stands for an absent file, which is a different input from empty text.
struct Case {
  const char* name;
  std::optional<std::string> old;
  JsonPatchSet patch;
  std::string expected;  // the new text, or the error's sentence
  bool fails = false;
};

// The document is printed anew in the style found in the old text, so an array on one line is
// spread over several and 1E2 becomes 100.0. A text that mixes CRLF and LF comes out with CRLF
// throughout.
std::vector<Case> style_cases() {
  // The indent comes from a line led by spaces alone or tabs alone. In "mixed lead passed over"
  // the second line starts with a space and a tab, so the third line's single tab is used. With no
  // such line the indent is two spaces.
  return {
      {"absent file", std::nullopt, set_one({"model"}, "opus"), "{\n  \"model\": \"opus\"\n}"},
      {"default style: two spaces a level, LF, no final newline, no mark", std::nullopt,
       set_one({"a"}, Json::array({1})), "{\n  \"a\": [\n    1\n  ]\n}"},
      {"every part of the style written back at once", "\xEF\xBB\xBF{\r\n\t\"a\": 0\r\n}\r\n",
       set_one({"a"}, Json::array({1})), "\xEF\xBB\xBF{\r\n\t\"a\": [\r\n\t\t1\r\n\t]\r\n}\r\n"},
      {"only a mark and white space", "\xEF\xBB\xBF \n\t\xE3\x80\x80", set_one({"a"}, 1),
       "\xEF\xBB\xBF{\n  \"a\": 1\n}"},
      {"empty text", "", set_one({"a"}, 1), "{\n  \"a\": 1\n}"},
      {"tabs kept", "{\n\t\"x\": {\n\t\t\"y\": 1\n\t}\n}\n", set_one({"x", "z"}, true),
       "{\n\t\"x\": {\n\t\t\"y\": 1,\n\t\t\"z\": true\n\t}\n}\n"},
      {"four spaces kept", "{\n    \"x\": 1\n}", set_one({"y"}, 2), "{\n    \"x\": 1,\n    \"y\": 2\n}"},
      {"one line gets two spaces", "{\"x\": [1, 2]}", set_one({"y"}, 2),
       "{\n  \"x\": [\n    1,\n    2\n  ],\n  \"y\": 2\n}"},
      {"empty second line passed over", "{\n\n   \"x\": 1\n}", set_one({"x"}, 3), "{\n   \"x\": 3\n}"},
      {"mixed lead passed over", "{\n \t\"x\": 1,\n\t\"y\": 2\n}", set_one({"x"}, 3),
       "{\n\t\"x\": 3,\n\t\"y\": 2\n}"},
      {"crlf and final crlf", "{\r\n  \"x\": 1\r\n}\r\n", set_one({"y"}, "v"),
       "{\r\n  \"x\": 1,\r\n  \"y\": \"v\"\r\n}\r\n"},
      {"crlf without final newline", "{\r\n  \"x\": 1\n}", set_one({"x"}, 0), "{\r\n  \"x\": 0\r\n}"},
      {"mark written back", "\xEF\xBB\xBF{\"x\": 1}\n", set_one({"x"}, 2), "\xEF\xBB\xBF{\n  \"x\": 2\n}\n"},
      {"canonical numbers", R"({"a": 1E2, "b": 10, "c": "\u00e9\/\u001F"})", set_one({"e"}, 1),
       "{\n  \"a\": 100.0,\n  \"b\": 10,\n  \"c\": \"\xC3\xA9/\\u001f\",\n  \"e\": 1\n}"},
      {"duplicate key: first place, last value", R"({"a": 1, "b": 2, "a": 3})", set_one({"c"}, 4),
       "{\n  \"a\": 3,\n  \"b\": 2,\n  \"c\": 4\n}"},
  };
}

std::vector<Case> edit_cases() {
  std::vector<Case> cases;
  // An existing key keeps its position when its value changes; a new key goes to the end of its
  // object.
  cases.push_back({"set keeps place", R"({"a": 1, "b": 2, "c": 3})", set_one({"b"}, Json::array({1})),
                   "{\n  \"a\": 1,\n  \"b\": [\n    1\n  ],\n  \"c\": 3\n}"});
  cases.push_back(
      {"set creates parents at the end", R"({"a": 1, "z": {}})", set_one({"env", "sub", "K"}, "v"),
       "{\n  \"a\": 1,\n  \"z\": {},\n  \"env\": {\n    \"sub\": {\n      \"K\": \"v\"\n    }\n  }\n}"});
  // The new value takes the place of the old object; the two are not merged.
  cases.push_back(
      {"set replaces an object whole", R"({"a": {"x": 1}})", set_one({"a"}, "s"), "{\n  \"a\": \"s\"\n}"});
  {
    JsonPatchSet p;
    // Both ANTHROPIC_ keys match the filter, but the base URL is also set, so it keeps its first
    // place and takes the new value. KEEP does not match.
    p.remove_matching.push_back({{"env"}, &is_anthropic});
    p.set.push_back({{"env", "ANTHROPIC_BASE_URL"}, "https://new"});
    cases.push_back(
        {"matching key that is also set stays with the new value",
         R"({"env": {"ANTHROPIC_BASE_URL": "old", "KEEP": "1", "ANTHROPIC_MODEL": "m"}})", p,
         "{\n  \"env\": {\n    \"ANTHROPIC_BASE_URL\": \"https://new\",\n    \"KEEP\": \"1\"\n  }\n}"});
  }
  {
    JsonPatchSet p;
    // An empty path means the root object. Here b outlives a filter that accepts every key because
    // the patch also sets it.
    p.remove_matching.push_back({{}, &any_key});
    p.set.push_back({{"b"}, 9});
    cases.push_back({"matching at the root", R"({"a": 1, "b": 2, "c": 3})", p, "{\n  \"b\": 9\n}"});
  }
  {
    JsonPatchSet p;
    // A removal does not create the objects on its way, so "missing" must not turn up in the
    // output.
    p.remove_matching.push_back({{"missing"}, &any_key});
    p.remove.push_back({"missing", "x"});
    p.remove.push_back({"a", "nope"});
    p.remove_if_equals.push_back({{"missing", "x"}, {Json(1)}});
    cases.push_back(
        {"removals under missing objects change nothing", R"({"a": {}})", p, "{\n  \"a\": {}\n}"});
  }
  {
    JsonPatchSet p;
    p.remove.push_back({"a"});
    // Had b really been removed before the set, it would have come back at the end, after c. Its
    // place ahead of c shows that the removal was skipped.
    p.remove.push_back({"b"});
    p.set.push_back({{"b"}, 5});
    cases.push_back({"remove of a set path is skipped", R"({"a": 1, "b": 2, "c": 3})", p,
                     "{\n  \"b\": 5,\n  \"c\": 3\n}"});
  }
  {
    JsonPatchSet p;
    p.set_if_absent.push_back({{"a"}, 7});
    // A present false counts as a value, so n.b stays. The key a was removed first and so returns
    // at the end with 7.
    p.set_if_absent.push_back({{"n", "b"}, 8});
    p.remove.push_back({"a"});  // removals come first, so the key is absent when set_if_absent runs
    cases.push_back({"set_if_absent", R"({"a": null, "n": {"b": false}})", p,
                     "{\n  \"n\": {\n    \"b\": false\n  },\n  \"a\": 7\n}"});
  }
  {
    JsonPatchSet p;
    // A null is a value too: the test is whether the key is there, not what it holds.
    p.set_if_absent.push_back({{"a"}, 7});
    cases.push_back({"set_if_absent keeps any existing value", R"({"a": null})", p, "{\n  \"a\": null\n}"});
  }
  {
    JsonPatchSet p;
    // The integer 1 does not equal 1.0, so f stays. The key o matches its second candidate
    // although the members are in another order, and i matches its second candidate, 1.
    p.remove_if_equals.push_back({{"f"}, {Json(1)}});
    p.remove_if_equals.push_back(
        {{"o"}, {Json("x"), parse_json_text(R"({"q": [1, {"r": 2, "s": 3}], "p": true})")}});
    p.remove_if_equals.push_back({{"i"}, {Json(2), Json(1)}});
    cases.push_back({"remove_if_equals by meaning",
                     R"({"f": 1.0, "o": {"p": true, "q": [1, {"s": 3, "r": 2}]}, "i": 1, "z": 0})", p,
                     "{\n  \"f\": 1.0,\n  \"z\": 0\n}"});
  }
  {
    JsonPatchSet p;
    // The value equals the candidate, yet the key stays because the patch sets it.
    p.remove_if_equals.push_back({{"a"}, {Json(1)}});
    p.set.push_back({{"a"}, 1});
    cases.push_back({"remove_if_equals of a set path is skipped", R"({"a": 1})", p, "{\n  \"a\": 1\n}"});
  }
  {
    // Lists run in order: a later set_if_absent sees what set left.
    JsonPatchSet p;
    p.set.push_back({{"m"}, "x"});
    p.set_if_absent.push_back({{"m"}, "y"});
    p.remove_if_equals.push_back({{"m"}, {Json("x")}});
    cases.push_back({"list order", std::nullopt, p, "{\n  \"m\": \"x\"\n}"});
  }
  return cases;
}

// Lines and columns count from 1, and a column points at the character that stopped the parser. In
// the trailing comma row {"a": 1, fills columns 1 to 8, so the error names the brace at 9.
std::vector<Case> error_cases() {
  std::vector<Case> cases;
  std::string f(kFile);
  cases.push_back({"comment", "{\n  // c\n  \"a\": 1\n}", set_one({"a"}, 2),
                   "无法解析 " + f + "（第 2 行第 3 列）: key must be a string", true});
  cases.push_back({"number beyond a double", R"({"d": 1e999})", set_one({"a"}, 2),
                   "无法解析 " + f + "（第 1 行第 7 列）: number out of range", true});
  cases.push_back({"trailing comma", "{\"a\": 1,}", set_one({"a"}, 2),
                   "无法解析 " + f + "（第 1 行第 9 列）: trailing comma", true});
  cases.push_back({"trailing content", "{} {}", set_one({"a"}, 2),
                   "无法解析 " + f + "（第 1 行第 4 列）: trailing characters", true});
  // The mark is left out of the count: the comma is the second character after it, hence column 2.
  cases.push_back({"mark does not count in the column", "\xEF\xBB\xBF{,}", set_one({"a"}, 2),
                   "无法解析 " + f + "（第 1 行第 2 列）: key must be a string", true});
  // Seven characters come before the broken one, whose first byte gives column 8. Its third byte
  // is missing, as a quote follows.
  cases.push_back({"not utf-8", "{\"a\": \"\xE4\xB8\"}", set_one({"a"}, 2),
                   "无法解析 " + f + "（第 1 行第 8 列）: 不是 UTF-8 文本", true});
  cases.push_back({"root array", "[1]", set_one({"a"}, 2),
                   f + " 里的 <root> 不是对象，为避免覆盖你的配置，没有写入", true});
  // The sentence names the path as far as the value that is no object, here env, and not the full
  // path of the set.
  cases.push_back({"string on the way", R"({"env": "x"})", set_one({"env", "ANTHROPIC_BASE_URL"}, "u"),
                   f + " 里的 env 不是对象，为避免覆盖你的配置，没有写入", true});
  {
    JsonPatchSet p;
    // A removal that meets a string on its way is an error, unlike one whose parent is missing,
    // which changes nothing.
    p.remove.push_back({"env", "A"});
    cases.push_back({"remove through a string", R"({"env": "x"})", p,
                     f + " 里的 env 不是对象，为避免覆盖你的配置，没有写入", true});
  }
  {
    JsonPatchSet p;
    p.remove_if_equals.push_back({{"a", "b", "c"}, {Json(1)}});
    cases.push_back({"remove_if_equals through an array", R"({"a": {"b": []}})", p,
                     f + " 里的 a.b 不是对象，为避免覆盖你的配置，没有写入", true});
  }
  {
    JsonPatchSet p;
    p.remove_matching.push_back({{"env"}, &any_key});
    cases.push_back({"filtered value is not an object", R"({"env": [1]})", p,
                     f + " 里的 env 不是对象，为避免覆盖你的配置，没有写入", true});
  }
  {
    JsonPatchSet p;
    p.set_if_absent.push_back({{"a", "b"}, 1});
    cases.push_back({"set_if_absent through a number", R"({"a": 3})", p,
                     f + " 里的 a 不是对象，为避免覆盖你的配置，没有写入", true});
  }
  // The 128th opening bracket is the one refused, so the column equals the depth.
  cases.push_back({"too deep", std::string(128, '[') + std::string(128, ']'), set_one({"a"}, 1),
                   "无法解析 " + f + "（第 1 行第 128 列）: recursion limit exceeded", true});
  return cases;
}

// The ASSERT macros return from this function, so a row with the wrong kind of outcome ends its
// table, while a mere difference in text lets the next rows run. The trace names the row.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view points into the row's own string, which outlives the call.
    auto result =
        apply_json_patch(c.patch, kFile, c.old ? std::optional<std::string_view>(*c.old) : std::nullopt);
    if (c.fails) {
      ASSERT_FALSE(result.has_value()) << *result;
      EXPECT_EQ(format_patch_error(result.error()), c.expected);
    } else {
      ASSERT_TRUE(result.has_value()) << format_patch_error(result.error());
      EXPECT_EQ(*result, c.expected);
    }
  }
}

TEST(JsonPatch, StyleIsKept) {
  run(style_cases());
}
TEST(JsonPatch, Edits) {
  run(edit_cases());
}
TEST(JsonPatch, Errors) {
  run(error_cases());
}

TEST(JsonPatch, ErrorKindsAndFields) {
  auto root = apply_json_patch(set_one({"a"}, 1), kFile, "\"s\"");
  ASSERT_FALSE(root.has_value());
  // The empty path stands for the root, and the last argument is the Chinese word for "object"
  // that the sentence inserts.
  EXPECT_EQ(root.error(), PatchError::type_mismatch(kFile, {}, "对象"));
  auto parse = apply_json_patch(set_one({"a"}, 1), kFile, "{\n  \"a\": tru\n}");
  ASSERT_FALSE(parse.has_value());
  EXPECT_EQ(parse.error().kind, PatchErrorKind::Parse);
  EXPECT_EQ(parse.error().line, 2u);
}

TEST(JsonPatch, ThePatchSetIsNotChanged) {
  // The value is an object, so a patch that moved it out or merged into it would show. The first
  // call creates the parents and the second replaces an existing object.
  JsonPatchSet patch = set_one({"a", "b"}, Json::object({{"k", 1}}));
  const auto before = patch.set.front().value;
  ASSERT_TRUE(apply_json_patch(patch, kFile, std::nullopt).has_value());
  ASSERT_TRUE(apply_json_patch(patch, kFile, R"({"a": {"b": {"x": 2}}})").has_value());
  EXPECT_EQ(patch.set.front().value, before);
}

TEST(JsonPatch, UntouchedKeysSurviveAWideObject) {
  std::string old = "{\n";
  // Each of these lines ends in a comma, which is why a last key without one follows. The text is
  // already in the printed style, so the patch should change two lines and no others.
  for (int i = 0; i < 3000; ++i) old += "  \"k" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
  old += "  \"last\": {}\n}\n";
  JsonPatchSet patch = set_one({"k1500"}, "x");
  patch.remove.push_back({"k10"});
  auto result = apply_json_patch(patch, kFile, old);
  ASSERT_TRUE(result.has_value());
  std::string expected = old;
  // Both searched texts are 13 characters long. The closing quote in "k10" keeps the search from
  // stopping at k100, and the erased part includes the indent and the line feed.
  expected.replace(expected.find("\"k1500\": 1500"), 13, "\"k1500\": \"x\"");
  expected.erase(expected.find("  \"k10\": 10,\n"), 13);
  EXPECT_EQ(*result, expected);
}

TEST(JsonStyle, Detection) {
  // A line led by U+3000 supplies no indent. In the other two texts the whole lead of the first
  // indented line, six spaces or two tabs, is taken as one level.
  EXPECT_EQ(detect_json_style("{\n\u3000\"a\": 1\n  }"), (JsonTextStyle{"  ", false, false, false}));
  EXPECT_EQ(detect_json_style("{\r\n      \"a\": 1\r\n}\r\n"), (JsonTextStyle{"      ", true, true, false}));
  EXPECT_EQ(detect_json_style("{\"a\":\n\t\t1}"), (JsonTextStyle{"\t\t", false, false, false}));
}

}  // namespace
}  // namespace quillmark::patch
