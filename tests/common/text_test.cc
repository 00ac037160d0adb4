#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillmark {
namespace {

// Only A-Z and a-z change: the neighbours of the letter ranges, digits and every byte of a UTF-8 letter
// that has a case of its own stay as they are.
TEST(AsciiCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lowercase("@AZ[`az{09"), "@az[`az{09");
  EXPECT_EQ(ascii_uppercase("@AZ[`az{09"), "@AZ[`AZ{09");
  EXPECT_EQ(ascii_lowercase("ÉCOLE Ǆ"), "École Ǆ");
  EXPECT_EQ(ascii_uppercase("école ǆ"), "éCOLE ǆ");
  EXPECT_EQ(ascii_lowercase(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(AsciiCase, ComparisonsIgnoreOnlyAsciiCase) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
    bool a_starts_with_b;
  };
  const std::vector<Case> cases = {
      {"LocalHost", "localhost", true, true},
      {"localhost", "LOCALHOST", true, true},
      {"DALL-E-3", "dall-e", false, true},
      {"dall", "dall-e", false, false},
      {"", "", true, true},
      {"x", "", false, true},
      {"Éa", "éa", false, false},
      {"@", "`", false, false},
      {"[", "{", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.a, c.b), c.a_starts_with_b) << c.a << " / " << c.b;
  }
}

TEST(Split, KeepsEveryPieceEmptyOnesIncluded) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split("", ':'), (Pieces{""}));
  EXPECT_EQ(split("a", ':'), (Pieces{"a"}));
  EXPECT_EQ(split("/usr/bin::bin:", ':'), (Pieces{"/usr/bin", "", "bin", ""}));
  EXPECT_EQ(split(":", ':'), (Pieces{"", ""}));
  EXPECT_EQ(split("1.2.3", '.'), (Pieces{"1", "2", "3"}));
}

}  // namespace
}  // namespace quillmark
