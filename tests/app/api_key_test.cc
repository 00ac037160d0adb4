/*
 * Pins down check_api_key: white space at the ends is trimmed, and what is left is refused when it
 * is empty, too long or still holds white space or control characters.
 */
#include "app/api_key.h"

#include <gtest/gtest.h>

namespace quillmark::app {
namespace {

TEST(ApiKey, Rule) {
  struct Case {
    std::string pasted;
    const char* kept;  // nullptr: refused
  };
  // Literals are split before "bc" because a hex escape takes every hex digit that follows:
  // "\x01bc" would be one escape.
  const Case cases[] = {
      {" \n\tsk-abc\r\n ", "sk-abc"},
      {"\xC2\xA0sk-abc\xE3\x80\x80", "sk-abc"},  // no-break space and ideographic space at the ends
      {"\x0Csk-abc", "sk-abc"},
      {"sk-a bc", nullptr},
      {"sk-a\xC2\xA0"
       "bc",
       nullptr},
      {"sk-a\x0C"
       "bc",
       nullptr},
      {"sk-a\x01"
       "bc",
       nullptr},
      {"sk-a\xC2\x85"
       "bc",
       nullptr},  // NEL is white space
      {"sk-a\xC2\x90"
       "bc",
       nullptr},  // C1 control
      {"sk-a\x7F"
       "bc",
       nullptr},
      {"", nullptr},
      {" \n ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    auto key = check_api_key(c.pasted);
    if (c.kept == nullptr) {
      ASSERT_FALSE(key.has_value());
      EXPECT_EQ(key.error(), "请粘贴完整的 API 密钥，密钥中不能包含空格或换行。");
    } else {
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(*key, c.kept);
    }
  }
}

TEST(ApiKey, LengthCountsUtf8BytesAfterTrimming) {
  EXPECT_TRUE(check_api_key(std::string(4096, 'k')).has_value());
  // 4099 bytes as pasted, 4096 once trimmed: the limit applies to the trimmed key.
  EXPECT_TRUE(check_api_key("  " + std::string(4096, 'k') + "\n").has_value());
  EXPECT_FALSE(check_api_key(std::string(4097, 'k')).has_value());
  std::string wide;
  // 1366 characters of three bytes each, so a count of characters would let it pass.
  for (int i = 0; i < 1366; ++i) wide += "密";  // 4098 bytes
  EXPECT_FALSE(check_api_key(wide).has_value());
}

}  // namespace
}  // namespace quillmark::app
