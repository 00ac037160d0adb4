/*
 * Pins the reader for JSON with comments and the tree that edits such text in place. The value
 * reader drops comments and trailing commas and gives a plain value; the tree keeps the source
 * text and hands out node handles, through which members are found, replaced or appended. Both are
 * held to the same errors. The edit tests then check two things together: that the bytes around an
 * edit stay as they were, and that the tree still matches its own text afterwards, so that edits
 * can follow one another.
 */
#include <gtest/gtest.h>

#include <functional>

#include "formats/json/json_writer.h"
#include "formats/jsonc/jsonc_reader.h"
#include "formats/jsonc/jsonc_tree.h"
#include "support/json_text.h"

namespace quillmark::formats::jsonc {
namespace {

using testing::parse_json_text;

TEST(JsoncReader, CommentsAndTrailingCommas) {
  auto parsed = parse_jsonc_value(
      "// head\n{ /* a */ \"a\": 1, // x\n \"b\": [1, 2,], \"c\": {\"d\": null,},\n}\n/* end */");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(json::write_json_compact(parsed->value), R"({"a":1,"b":[1,2],"c":{"d":null}})");
  EXPECT_FALSE(parsed->has_duplicate_keys);
  // Repeated keys are no error here either; they are only reported through the flag.
  EXPECT_TRUE(parse_jsonc_value(R"({"a": 1, "a": 2})")->has_duplicate_keys);
  EXPECT_EQ(parse_jsonc_value("\"/* not a comment */\"")->value, "/* not a comment */");
}

TEST(JsoncReader, NoValue) {
  // A text with no value is a success that carries a discarded value, unlike in the strict reader,
  // where empty text is an error. Callers have to test for it before using the value.
  for (const char* text : {"", "  \n", "// only a comment", "/* a */ /* b */\n"}) {
    auto parsed = parse_jsonc_value(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_TRUE(parsed->value.is_discarded()) << text;
    EXPECT_FALSE(parsed->value.is_object());
  }
}

TEST(JsoncReader, OtherRelaxationsStayOff) {
  struct Case {
    const char* text;
    std::size_t column;
    const char* message;
  };
  // A comment that is never closed is reported where it opens, at column 9 in the first row, not
  // at the end of the text. Comments must be well-formed UTF-8 too, as the last row shows. One
  // trailing comma is allowed, but a comma with no element before it is not.
  const Case cases[] = {
      {"{\"a\": 1 /* open", 9, "EOF while parsing a comment"},
      {"[,]", 2, "expected value"},
      {"[1,,]", 4, "expected value"},
      {"{,}", 2, "key must be a string"},
      {"{'a': 1}", 2, "key must be a string"},
      {"{a: 1}", 2, "key must be a string"},
      {"[0x10]", 3, "expected `,` or `]`"},
      {"[NaN]", 2, "expected value"},
      {"[.5]", 2, "expected value"},
      {"[1] / 2", 5, "trailing characters"},
      {"{} {}", 4, "trailing characters"},
      {"\"a\nb\"", 3, "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\xEF\xBB\xBF{}", 1, "expected value"},
      {"{} // \xFF", 7, "invalid unicode code point"},
  };
  for (const auto& c : cases) {
    auto value = parse_jsonc_value(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().message, c.message) << c.text;
    EXPECT_EQ(value.error().column, c.column) << c.text;
    auto tree = parse_jsonc_tree(c.text);
    ASSERT_FALSE(tree.has_value()) << c.text;
    EXPECT_EQ(tree.error().message, c.message) << c.text;
    // The rows give only a column, so the tree's offset is held against the one from the value
    // reader.
    EXPECT_EQ(tree.error().offset, value.error().offset) << c.text;
  }
  auto deep = parse_jsonc_tree(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

JsoncTree tree_of(std::string text) {
  auto tree = parse_jsonc_tree(std::move(text));
  // A fatal assertion would have to return nothing from a function that returns a tree, so the
  // check is non-fatal and an empty tree is returned when parsing fails.
  EXPECT_TRUE(tree.has_value()) << tree.error().message;
  return tree ? std::move(*tree) : JsoncTree();
}

TEST(JsoncTree, PrintingUntouchedIsTheSameBytes) {
  // The text mixes CRLF and LF, a tab, odd spacing, trailing commas and both comment forms, so
  // anything the tree tidied up would show.
  const std::string text = "\t// c\r\n{ \"a\" : [1,2,] , /* x */ \"b\":{}, }  \n";
  const JsoncTree tree = tree_of(text);
  EXPECT_EQ(tree.text(), text);
  EXPECT_EQ(tree.value(*tree.root()), parse_json_text(R"({"a":[1,2],"b":{}})"));
  // A text without a value still parses, but its tree has no root, so `root()` has to be checked
  // unless the text is known to hold a value.
  EXPECT_FALSE(tree_of("// nothing\n").root().has_value());
}

TEST(JsoncTree, MembersByDecodedName) {
  // The first name is spelled with an escape and the third without, yet both decode to `a.b`. They
  // count as two members of one name, and a lookup gives the first.
  JsoncTree tree = tree_of(R"({"a\u002eb": 1, "x": [true, null, "s", -1.5e3], "a.b": 2, "\"q": {}})");
  const auto root = *tree.root();
  EXPECT_EQ(tree.kind(root), JsoncKind::Object);
  const auto members = tree.children(root);
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(tree.member_name(members[0]), "a.b");
  EXPECT_EQ(tree.member_name(members[3]), "\"q");
  EXPECT_EQ(tree.count_members(root, "a.b"), 2u);
  EXPECT_EQ(tree.count_members(root, "x"), 1u);
  EXPECT_EQ(tree.count_members(root, "y"), 0u);
  EXPECT_EQ(tree.find_member(root, "a.b"), members[0]);
  EXPECT_EQ(tree.find_member(root, "\"q"), members[3]);
  EXPECT_FALSE(tree.find_member(root, "missing").has_value());
  // This is a slice of the source with its spacing kept, not the value written anew.
  EXPECT_EQ(tree.value_text(members[1]), R"([true, null, "s", -1.5e3])");
  std::vector<JsoncKind> kinds;
  // A member's handle also stands for its value, so the children of `members[1]` are the elements
  // of its array.
  for (auto element : tree.children(members[1])) kinds.push_back(tree.kind(element));
  EXPECT_EQ(kinds,
            (std::vector<JsoncKind>{JsoncKind::True, JsoncKind::Null, JsoncKind::String, JsoncKind::Number}));
}

// `edit` runs on a tree parsed from `before`, and the tree's text must then equal `after` byte for
// byte.
struct EditCase {
  const char* name;
  std::string before;
  std::function<void(JsoncTree&)> edit;
  std::string after;
};

TEST(JsoncTree, Edits) {
  const std::string settings =
      "{\n"
      "    // editor\n"
      "    \"editor.fontSize\": 14,\n"
      "    \"claudeCode.disableLoginPrompt\": false, // old\n"
      "    \"files.autoSave\": \"off\" // last\n"
      "}\n";
  const Json env = parse_json_text(R"([{"name": "A", "value": "1"}])");
  const auto replace = [](std::string name, Json value) {
    // Name and value are captured by copy, because the returned function runs after this call has
    // ended. The member must exist in the root object, since the lookup result is used unchecked.
    return [name, value](JsoncTree& t) { t.replace_value(*t.find_member(*t.root(), name), value); };
  };
  const auto append = [](std::string name, Json value) {
    return [name, value](JsoncTree& t) { t.append_member(*t.root(), name, value); };
  };
  // A new comma goes straight after the last value, ahead of any comment: `"off" // last` becomes
  // `"off", // last`. A trailing comma is kept if there was one and not added otherwise. A
  // one-line object stays on one line unless a line comment ends it, where the new member needs a
  // fresh line or it would become part of the comment. Indent and line ending follow the text,
  // with two spaces where it shows none.
  const EditCase cases[] = {
      {"replace keeps the rest", settings, replace("claudeCode.disableLoginPrompt", true),
       "{\n    // editor\n    \"editor.fontSize\": 14,\n    \"claudeCode.disableLoginPrompt\": true, // old\n"
       "    \"files.autoSave\": \"off\" // last\n}\n"},
      {"append after a line comment", settings, append("claudeCode.environmentVariables", env),
       "{\n    // editor\n    \"editor.fontSize\": 14,\n    \"claudeCode.disableLoginPrompt\": false, // "
       "old\n"
       "    \"files.autoSave\": \"off\", // last\n    \"claudeCode.environmentVariables\": [\n        {\n"
       "            \"name\": \"A\",\n            \"value\": \"1\"\n        }\n    ]\n}\n"},
      {"replace with a nested value", "{\n  \"a\": /* keep */ [1, 2], // c\n  \"b\": 0\n}",
       replace("a", parse_json_text(R"({"x": 1})")),
       "{\n  \"a\": /* keep */ {\n    \"x\": 1\n  }, // c\n  \"b\": 0\n}"},
      {"append keeps a trailing comma", "{\n  \"a\": 1,\n}", append("b", true),
       "{\n  \"a\": 1,\n  \"b\": true,\n}"},
      {"append on one line", "{\"a\": 1}", append("b", true), "{\"a\": 1, \"b\": true}"},
      {"append on one line behind a line comment", "{\"a\": 1, // c\n}", append("b", true),
       "{\"a\": 1, // c\n\"b\": true,\n}"},
      {"append to {}", "{}", append("a", Json::array({1})), "{\n  \"a\": [\n    1\n  ]\n}"},
      {"append to { } with a final newline", "{ }\n", append("a", 1), "{\n  \"a\": 1\n}\n"},
      {"append to an object holding a comment", "{\n  // only a comment\n}", append("a", 1),
       "{\n  // only a comment\n  \"a\": 1\n}"},
      {"append next to a block comment", "{ /* c */ }", append("a", 1), "{ /* c */ \n  \"a\": 1\n}"},
      {"append after a block comment", "{\n  \"a\": 1 /* x */\n}", append("b", 2),
       "{\n  \"a\": 1, /* x */\n  \"b\": 2\n}"},
      {"comment lines before the brace stay last", "{\n  \"a\": 1\n  // tail\n}", append("b", 2),
       "{\n  \"a\": 1,\n  \"b\": 2\n  // tail\n}"},
      {"crlf and tabs", "{\r\n\t\"a\": 1\r\n}\r\n", append("b", parse_json_text(R"({"c": 1})")),
       "{\r\n\t\"a\": 1,\r\n\t\"b\": {\r\n\t\t\"c\": 1\r\n\t}\r\n}\r\n"},
      {"nested empty object", "{\n  \"x\": {},\n  \"y\": 2\n}",
       [](JsoncTree& t) { t.append_member(*t.find_member(*t.root(), "x"), "k", "v"); },
       "{\n  \"x\": {\n    \"k\": \"v\"\n  },\n  \"y\": 2\n}"},
      {"array element", "[1, 2, 3]", [](JsoncTree& t) { t.replace_value(t.children(*t.root())[1], "x"); },
       "[1, \"x\", 3]"},
      {"root", "// head\n[1]", [](JsoncTree& t) { t.replace_value(*t.root(), Json::object()); },
       "// head\n{}"},
      {"escaped name", "{}", append("q\"\n", 1), "{\n  \"q\\\"\\n\": 1\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JsoncTree tree = tree_of(c.before);
    c.edit(tree);
    EXPECT_EQ(tree.text(), c.after);
    // The edited tree still describes its text.
    auto reread = parse_jsonc_tree(tree.text());
    ASSERT_TRUE(reread.has_value());
    // The text alone could be right while the nodes behind it are stale, so the value seen through
    // the edited tree is compared with that of a fresh parse.
    EXPECT_TRUE(json::json_deep_equal(tree.value(*tree.root()), reread->value(*reread->root())));
  }
}

TEST(JsoncTree, TheTreeFollowsItsEdits) {
  JsoncTree tree = tree_of("{\n  \"a\": {\"old\": 1},\n  \"b\": 2 // two\n}");
  const auto root = *tree.root();
  // The handles `root`, `a` and later `c` are taken once and used across several edits, so an edit
  // must not invalidate them.
  const auto a = *tree.find_member(root, "a");
  tree.replace_value(a, parse_json_text(R"({"n": [1]})"));
  EXPECT_EQ(tree.member_name(a), "a");
  ASSERT_EQ(tree.children(a).size(), 1u);
  EXPECT_EQ(tree.member_name(tree.children(a)[0]), "n");
  const auto c = tree.append_member(root, "c", "x");
  EXPECT_EQ(tree.find_member(root, "c"), c);
  EXPECT_EQ(tree.value_text(c), "\"x\"");
  // The earlier edit made the text before `b` longer, so this fails if the positions of later
  // nodes are not moved along.
  EXPECT_EQ(tree.value_text(*tree.find_member(root, "b")), "2");
  // A member that was appended can be edited like one that was parsed.
  tree.replace_value(c, false);
  tree.append_member(root, "d", nullptr);
  tree.replace_value(*tree.find_member(root, "b"), 3);
  // The comma after 3 came with the first append, when `b` was still the last member, and it
  // survives the later change of its value.
  EXPECT_EQ(tree.text(),
            "{\n  \"a\": {\n    \"n\": [\n      1\n    ]\n  },\n  \"b\": 3, // two\n  \"c\": false,\n  "
            "\"d\": null\n}");
  EXPECT_EQ(tree.count_members(root, "d"), 1u);
}

TEST(JsoncTree, AnEditTouchesOnlyItsMember) {
  std::string text = "{\n  // settings\n";
  for (int i = 0; i < 2000; ++i) {
    text += "  \"key." + std::to_string(i) + "\": " + (i % 3 == 0 ? "\"v\"" : "[1, /* n */ 2]") + ",";
    text += i % 7 == 0 ? " // note\n" : "\n";
  }
  text += "  \"last\": {}\n}\n";
  JsoncTree tree = tree_of(text);
  const auto target = *tree.find_member(*tree.root(), "key.1000");
  // The search includes both quotes, so it finds the whole name. `start` lies after the indent and
  // `end` on the newline that closes the line.
  const std::size_t start = text.find("\"key.1000\"");
  const std::size_t end = text.find('\n', start);
  tree.replace_value(target, parse_json_text(R"({"a": "b"})"));
  const std::string& edited = tree.text();
  EXPECT_EQ(edited.compare(0, start, text, 0, start), 0);
  // The edit changes the length of the text, so the part behind it is measured from the end of
  // both strings.
  const std::size_t tail = text.size() - end;
  EXPECT_EQ(edited.compare(edited.size() - tail, tail, text, end, tail), 0);
  // What remains in the middle is the member alone: its name and comma are kept, and the comment
  // inside the old array goes with the old value.
  EXPECT_EQ(edited.substr(start, edited.size() - tail - start), "\"key.1000\": {\n    \"a\": \"b\"\n  },");
}

}  // namespace
}  // namespace quillmark::formats::jsonc
