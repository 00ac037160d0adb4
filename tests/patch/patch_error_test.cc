/*
 * Pins the sentences that a failed patch shows to the user, and the helpers that supply their
 * parts. Key paths become dotted text, a byte offset becomes a line and a column, and bytes that
 * are not UTF-8 become a parse error at the first bad one. The last test covers the question the
 * patch set answers about itself: which paths its removals must spare.
 */
#include "patch/patch_error.h"

#include <gtest/gtest.h>

#include "patch/patch_set.h"

namespace quillmark::patch {
namespace {

TEST(KeyPath, TextForm) {
  EXPECT_EQ(format_key_path({}), "<root>");
  EXPECT_EQ(format_key_path({"env"}), "env");
  EXPECT_EQ(format_key_path({"env", "ANTHROPIC_BASE_URL"}), "env.ANTHROPIC_BASE_URL");
  // A key holding a full stop is not quoted.
  EXPECT_EQ(format_key_path({"claudeCode.environmentVariables", "x"}), "claudeCode.environmentVariables.x");
}

TEST(KeyPath, ChildTest) {
  // A child is the parent path plus exactly the one given key. The path a.b is not its own child,
  // although its last key is b, and a path of one key is a child of the empty root path.
  const KeyPath parent{"a", "b"};
  const KeyPath child{"a", "b", "c"};
  EXPECT_TRUE(key_path_is_child(child, parent, "c"));
  EXPECT_FALSE(key_path_is_child(child, parent, "d"));
  EXPECT_FALSE(key_path_is_child(parent, parent, "b"));
  EXPECT_TRUE(key_path_is_child({"x"}, {}, "x"));
}

TEST(PatchError, EveryMessage) {
  struct Case {
    PatchError error;
    std::string message;
  };
  // The last argument of type_mismatch is the noun put into the sentence: the Chinese for "object"
  // with JSON files and for "table" with TOML files.
  const Case cases[] = {
      {PatchError::parse("/h/.claude/settings.json", 3, 14, "trailing comma"),
       "无法解析 /h/.claude/settings.json（第 3 行第 14 列）: trailing comma"},
      {PatchError::parse("C:/x.json", 1, 1, "不是 UTF-8 文本"),
       "无法解析 C:/x.json（第 1 行第 1 列）: 不是 UTF-8 文本"},
      {PatchError::type_mismatch("/h/s.json", {}, "对象"),
       "/h/s.json 里的 <root> 不是对象，为避免覆盖你的配置，没有写入"},
      {PatchError::type_mismatch("/h/config.toml", {"model_providers"}, "表"),
       "/h/config.toml 里的 model_providers 不是表，为避免覆盖你的配置，没有写入"},
      {PatchError::type_mismatch("/h/s.json", {"env", "A"}, "对象"),
       "/h/s.json 里的 env.A 不是对象，为避免覆盖你的配置，没有写入"},
      {PatchError::io("/h/s.json", "disk full"), "IO 错误: /h/s.json: disk full"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_patch_error(c.error), c.message);
}

TEST(PatchError, ResultTextKeepsValuesAndTurnsErrorsIntoSentences) {
  Result<std::string> ok = patch_error_text(std::expected<std::string, PatchError>("new text"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, "new text");
  // The value type here is int, so the error must pass through whatever the result would have
  // held.
  Result<int> bad =
      patch_error_text(std::expected<int, PatchError>(std::unexpected(PatchError::io("f", "e"))));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "IO 错误: f: e");
}

TEST(DecodeUtf8Text, PositionOfTheFirstBadByte) {
  struct Case {
    std::string bytes;
    std::size_t line;
    std::size_t column;
  };
  // Columns count characters and not bytes. In the third row nine bytes make three characters, so
  // the stray byte after them is at column 4. In the second row the count starts again after the
  // line feed: b is 1, c is 2, the bad byte 3.
  const Case cases[] = {
      {"\xFF{}", 1, 1},
      {"a\nbc\xFF", 2, 3},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\x80", 1, 4},  // two-, three- and four-byte characters
      {"\xEF\xBB\xBFx\xC0\xAF", 1, 3},                     // overlong; the mark counts as a character
      {"ab\xED\xA0\x80", 1, 3},                            // surrogate
      {"\xF4\x90\x80\x80", 1, 1},                          // above U+10FFFF
      {"{\"a\": \"\xE4\xB8", 1, 8},                        // cut short at the end
      {"\r\n\x80", 2, 1},
  };
  for (const auto& c : cases) {
    auto decoded = decode_utf8_text("f.json", c.bytes);
    ASSERT_FALSE(decoded.has_value()) << c.bytes;
    EXPECT_EQ(decoded.error(), PatchError::parse("f.json", c.line, c.column, "不是 UTF-8 文本")) << c.bytes;
  }
  // Good text comes back byte for byte, with the mark still in front.
  auto good = decode_utf8_text("f.json", "\xEF\xBB\xBF{\"k\": \"\xE4\xB8\xAD\"}");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, "\xEF\xBB\xBF{\"k\": \"\xE4\xB8\xAD\"}");
}

TEST(LineColumnAt, CountsCharactersFromTheLastLineFeed) {
  EXPECT_EQ(line_column_at("", 0).line, 1u);
  EXPECT_EQ(line_column_at("", 0).column, 1u);
  // Offset 7 is the x: two letters and the line feed take bytes 0 to 2, the CJK character 3 to 5,
  // the CR 6. A CR alone does not start a new line.
  const auto mid = line_column_at("ab\n\xE4\xB8\xAD\rx", 7);
  EXPECT_EQ(mid.line, 2u);
  EXPECT_EQ(mid.column, 3u);  // the CJK character and the CR
  // An offset past the end counts as the end, just after the c.
  const auto past = line_column_at("ab\nc", 99);
  EXPECT_EQ(past.line, 2u);
  EXPECT_EQ(past.column, 2u);
}

bool starts_with_a(std::string_view key) {
  return key.starts_with("a");
}

TEST(PatchSet, ProtectedPathsAreTheSetPathsOnly) {
  BasicPatchSet<int> patch;
  patch.remove_matching.push_back({{}, &starts_with_a});
  patch.set.push_back({{"env", "A"}, 1});
  patch.set_if_absent.push_back({{"env", "B"}, 2});
  patch.remove_if_equals.push_back({{"x"}, {1, 2}});
  // The exact path of a set entry is protected; its parent env is not, nor is a path named by
  // set_if_absent.
  EXPECT_TRUE(patch.is_protected({"env", "A"}));
  EXPECT_FALSE(patch.is_protected({"env"}));
  EXPECT_FALSE(patch.is_protected({"env", "B"}));
  EXPECT_TRUE(patch.is_protected_child({"env"}, "A"));
  // The set names A under env, so a key A at the root is not protected.
  EXPECT_FALSE(patch.is_protected_child({}, "A"));
}

}  // namespace
}  // namespace quillmark::patch
