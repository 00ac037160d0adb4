/*
 * Checks three readings of version text, chiefly through tables of inputs and expected answers.
 * The strict comparison says whether text is older than a threshold and answers false when the
 * text cannot be read, so false does not mean "new enough". The lenient comparison gives a
 * three-way order for the same text, and the word search picks a version out of a program's
 * output.
 */
#include "setup/version.h"

#include <gtest/gtest.h>

namespace quillmark::setup {
namespace {

TEST(Version, OlderThanNeedsThreeWellFormedPieces) {
  struct Case {
    const char* version;
    bool older_than_2_1_14;
  };
  // The suffix of "2.1.14-beta" does not make it older than 2.1.14, while "1.0.0-rc.1" fails
  // because the dot in its suffix gives a fourth piece. The last piece of "2.1.4294967296" is one
  // past 32 bits; wrapped to 0 it would wrongly count as older.
  const Case cases[] = {
      {"2.1.9", true},  // numbers, not text
      {"2.1.13", true},      {"2.1.14", false},        {"2.1.14-beta", false},
      {"2.1.13-beta", true}, {"2.1.15", false},        {"1.99.99", true},
      {"10.0.0", false},     {"+2.+1.+3", true},       {"2.1", false},
      {"2.1.14.1", false},   {"2.1.x", false},         {"1.0.0-rc.1", false},
      {"", false},           {"2..3", false},          {"2.1.-3", false},
      {"2.1.+", false},      {"2.0.4294967295", true}, {"2.1.4294967296", false},
      {" 2.1.3", false},     {"v2.1.3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_older_than(c.version, kClaudeToolSearchVersion), c.older_than_2_1_14) << c.version;
  }
  EXPECT_TRUE(version_older_than("2.1.200", kClaudeModelMenuVersion));
  EXPECT_FALSE(version_older_than("2.1.242", kClaudeModelMenuVersion));
}

// Each piece is read in the first place of a version: the strict reading decides whether the version
// counts at all and where it stands against a threshold; the lenient one (a failure reads as 0) orders it.
TEST(Version, PieceReadings) {
  struct Case {
    const char* piece;
    std::optional<std::uint32_t> strict;
  };
  const Case cases[] = {
      {"0", 0u},
      {"14", 14u},
      {"+7", 7u},
      {"14-beta", 14u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      {"++1", std::nullopt},
      {"١", std::nullopt},
  };
  constexpr std::uint32_t kMax = UINT32_MAX;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece);
    const std::string version = std::string(c.piece) + ".0.0";
    // Two thresholds pin the piece from both sides: "14.0.0" is older than 14.0.1 but not than
    // 14.0.0, so it was read as exactly 14.
    if (c.strict) {
      EXPECT_TRUE(version_older_than(version, {*c.strict, 0, 1}));
      EXPECT_FALSE(version_older_than(version, {*c.strict, 0, 0}));
    } else {
      // Any readable piece followed by ".0.0" is below this threshold, so false can only mean that
      // the piece was rejected.
      EXPECT_FALSE(version_older_than(version, {kMax, kMax, kMax}));
    }
    const std::uint32_t lenient = c.strict.value_or(0);
    EXPECT_EQ(compare_versions_lenient(c.piece, std::to_string(lenient)), 0);
    // Without this guard 4294967295 + 1 would wrap to 0 and turn the expected order round; the
    // guard below does the same for 0 - 1.
    if (lenient < kMax) {
      EXPECT_LT(compare_versions_lenient(c.piece, std::to_string(lenient + 1)), 0);
    }
    if (lenient > 0) {
      EXPECT_GT(compare_versions_lenient(c.piece, std::to_string(lenient - 1)), 0);
    }
  }
}

TEST(Version, LenientOrder) {
  EXPECT_LT(compare_versions_lenient("2.0.9", "2.0.10"), 0);
  EXPECT_GT(compare_versions_lenient("2.0.10", "2.0.9"), 0);
  EXPECT_LT(compare_versions_lenient("2.0", "2.0.0"), 0);  // the longer list is greater
  EXPECT_EQ(compare_versions_lenient("2.0.x", "2.0.0"), 0);
  EXPECT_EQ(compare_versions_lenient("2.1.0-beta", "2.1.0"), 0);
}

TEST(Version, FirstVersionWord) {
  struct Case {
    const char* output;
    std::optional<std::string> word;
  };
  const Case cases[] = {
      {"2.1.14 (Claude Code)\n", "2.1.14"},
      {"codex-cli 0.46.0\n", "0.46.0"},
      {"v2.1.3\n", std::nullopt},
      {"Version 10\n", std::nullopt},
      {"\u3000 2.1.3\u00A0beta", "2.1.3"},  // any Unicode white space separates words
      {"1,2 3.x", "3.x"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_version_word(c.output), c.word) << c.output;
}

}  // namespace
}  // namespace quillmark::setup
