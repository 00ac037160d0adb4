/*
 * Pins how the UTF-8 helpers treat byte order marks, white space and ill-formed bytes. The same
 * theme runs through each group: an ill-formed byte is neither white space nor a control
 * character, so trimming stops at it and scanning steps over it as U+FFFD. The last group covers
 * finding where well-formed text ends, replacing the bad bytes and encoding a scalar.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark {
namespace {

TEST(Utf8, ByteOrderMarks) {
  EXPECT_EQ(skip_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(skip_byte_order_marks("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
  EXPECT_EQ(skip_byte_order_marks("\xEF\xBB"), "\xEF\xBB");
  EXPECT_EQ(skip_byte_order_mark("\xEF\xBB\xBF\xEF\xBB\xBF{}"), "\xEF\xBB\xBF{}");
  EXPECT_EQ(skip_byte_order_mark("\xEF\xBB"), "\xEF\xBB");
}

TEST(Utf8, TrimStopsAtIllFormedSequences) {
  // `text` is the input and `trimmed` the expected rest; `name` is printed on failure, since bare
  // bytes are hard to read there.
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"nothing to trim", "a b", "a b"},
      {"ascii and wide spaces", "\t\u3000 a b\u00A0\u2028\n", "a b"},
      {"only white space", " \u0085\u205F ", ""},
      {"a mark is not white space", "\xEF\xBB\xBF x ", "\xEF\xBB\xBF x"},
      {"ill-formed byte at the start stays", "\xFF a ", "\xFF a"},
      {"ill-formed byte at the end stays", " a \xC2", "a \xC2"},
      {"truncated wide space stays", "\xE3\x80 a \xE3\x80", "\xE3\x80 a \xE3\x80"},
      {"overlong space is not white space", "\xC0\xA0x", "\xC0\xA0x"},
      {"zero width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.name;
}

TEST(Utf8, BlankAndLeadingWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \r\n\u1680\u202F"));
  EXPECT_FALSE(is_blank(" \xEF\xBB\xBF"));
  EXPECT_FALSE(is_blank(" \xFF"));
  // The result counts bytes, not characters: U+2000 and U+200A take three bytes each and the space
  // one, which makes 7.
  EXPECT_EQ(leading_white_space("\u2000\u200A x"), 7u);
}

TEST(Utf8, NextScalarReadsIllFormedBytesAsReplacement) {
  const std::string text = "a\xE2\x82\xAC\xFF\xF0\x9F\x98\x80";
  std::vector<char32_t> scalars;
  // The loop has no step of its own: `next_scalar` must move `i` forward even on a bad byte, or
  // this never ends. Here nine bytes give four scalars.
  for (std::size_t i = 0; i < text.size();) scalars.push_back(next_scalar(text, i));
  EXPECT_EQ(scalars, (std::vector<char32_t>{U'a', U'\u20AC', U'\uFFFD', U'\U0001F600'}));
  EXPECT_FALSE(has_control_character("a\xFF"));
  EXPECT_TRUE(has_control_character("a\u0085"));
}

TEST(Utf8, ValidPrefixAndRepair) {
  EXPECT_EQ(valid_utf8_prefix("abcdefghij\xED\xA0\x80"), 10u);  // a surrogate
  EXPECT_EQ(valid_utf8_prefix("\xF4\x90\x80\x80"), 0u);         // above U+10FFFF
  EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));
  EXPECT_EQ(to_valid_utf8("a\xC3"), "a\xEF\xBF\xBD");
  std::string out;
  append_utf8(out, 0x10FFFF);
  EXPECT_EQ(out, "\xF4\x8F\xBF\xBF");
}

}  // namespace
}  // namespace quillmark
