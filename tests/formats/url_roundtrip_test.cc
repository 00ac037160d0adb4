// Properties of the parser on generated input: it never crashes, and a serialisation parses back to
// itself (the serialiser quotes whatever would read differently).
#include <gtest/gtest.h>

#include <random>

#include "formats/url/url.h"

namespace quillmark::formats::url {
namespace {

// Snippets that steer the parser through its states: scheme prefixes, separators, dot segments, drive
// letters, IP forms, percent escapes, white space, and non-ASCII text.
const std::vector<std::string> kSnippets = {
    "http:",
    "https:",
    "file:",
    "sc:",
    "ws:",
    "mailto:",
    "//",
    "/",
    "\\",
    "?",
    "#",
    "@",
    ":",
    ".",
    "..",
    "%2e",
    "%2E%2e",
    "%",
    "%41",
    "%zz",
    "%00",
    "C|",
    "c:",
    "[",
    "]",
    "::",
    "1",
    "0x",
    "08",
    "255",
    "65536",
    "localhost",
    "EXAMPLE",
    "xn--",
    "a",
    "-",
    " ",
    "\t",
    "\n",
    "\x01",
    "\x7F",
    "\xC3\xA9",
    "\xE2\x80\x8D",
    "\xD7\x90",
    "\xEF\xBC\x8E",
    "\xFF",
    "'",
    "\"",
    "<",
    "^",
    "|",
    "`",
    "{",
};

TEST(UrlRoundTrip, SerialisationIsAFixedPoint) {
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> snippet(0, kSnippets.size() - 1);
  std::uniform_int_distribution<int> length(1, 12);
  const auto base = parse_url("http://user:pw@base.example:81/a/b/c?q#f");
  const auto file_base = parse_url("file:///C:/dir/file");
  ASSERT_TRUE(base && file_base);
  int parsed_count = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    for (int n = length(random); n > 0; --n) input += kSnippets[snippet(random)];
    const Url* against = round % 3 == 0 ? nullptr : (round % 3 == 1 ? &*base : &*file_base);
    auto parsed = parse_url(input, against);
    if (!parsed) continue;
    ++parsed_count;
    const std::string text = serialize_url(*parsed);
    auto again = parse_url(text);
    ASSERT_TRUE(again) << "input: " << input << "\nserialised: " << text << "\nerror: " << again.error();
    ASSERT_EQ(serialize_url(*again), text) << "input: " << input;
  }
  // The generator must reach the parser's successful paths, not only its failures.
  EXPECT_GT(parsed_count, 5000);
}

}  // namespace
}  // namespace quillmark::formats::url
