/*
 * Percent-encodes and decodes byte strings and repairs broken UTF-8. A 256-entry table built at
 * compile time holds one bit for each encode set, and the encoder tests a byte against the chosen
 * set with a single mask. percent_encode wraps percent_encode_append, which can also add to a
 * string that is already being built. Decoding can yield bytes that are not valid UTF-8;
 * utf8_decode_lossy turns such bytes into well-formed text.
 */
#include "formats/url/percent_encoding.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace quillmark::formats::url {

namespace {

// The eight sets fill bits 0 to 7 exactly: FormUrlencoded, the last, is 1 << 7 = 0x80. A ninth set
// would need a wider table element.
constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(1u << static_cast<int>(set));
}

// One byte per code unit; bit k set when the byte belongs to EncodeSet k. Built once at compile time
// from the sets' definitions so that each lookup is a single load.
constexpr std::array<std::uint8_t, 256> build_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bits;
  };
  const std::uint8_t all = 0xFF;
  // Each from_ mask joins a set with the later sets that include it. SpecialQuery is absent from
  // from_path onwards, since Path extends Query and not SpecialQuery.
  const std::uint8_t from_query = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                                  bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                                  bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
  const std::uint8_t from_path = bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) | bit(EncodeSet::Component) |
                                 bit(EncodeSet::FormUrlencoded);
  const std::uint8_t from_userinfo =
      bit(EncodeSet::Userinfo) | bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
  const std::uint8_t from_component = bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
  for (int b = 0; b < 0x20; ++b) table[b] = all;
  for (int b = 0x7F; b < 0x100; ++b) table[b] = all;
  add(" \"<>", all & ~bit(EncodeSet::C0Control));
  add("`", bit(EncodeSet::Fragment) | from_path);
  add("#", from_query);
  // The apostrophe skips Path, Userinfo and Component, so it needs a mask of its own.
  add("'", bit(EncodeSet::SpecialQuery) | bit(EncodeSet::FormUrlencoded));
  add("?^{}", from_path);
  add("/:;=@[\\]|", from_userinfo);
  add("$%&+,", from_component);
  add("!()~", bit(EncodeSet::FormUrlencoded));
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = build_table();

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
  const std::uint8_t mask = bit(set);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // "%" belongs only to Component and FormUrlencoded, so escapes already in the text survive the
    // other sets.
    if (kTable[b] & mask) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  percent_encode_append(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at the end is copied as it is. "%41" gives 4 *
    // 16 + 1 = 65, "A". Output is not scanned again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string utf8_decode_lossy(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // ICU steps over the maximal subpart of an ill-formed sequence, one replacement for each.
    U8_NEXT(data, i, length, c);
    // U8_NEXT has already moved i past the sequence and reports an ill-formed one as a negative
    // code point.
    if (c < 0)
      out.append("\xEF\xBF\xBD");
    else
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

}  // namespace quillmark::formats::url
