#include "formats/url/host.h"

#include <array>
#include <cstdint>
#include <optional>

#include "formats/url/idna.h"
#include "formats/url/percent_encoding.h"

namespace quillmark::formats::url {

namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Values above this only need to be known as "too large"; saturating keeps the arithmetic in range.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

// One IPv4 part in its radix; nullopt when it is not a number at all.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The prefix is removed before the digits are read, so a bare "0x" counts as 0. A single "0" is
  // too short for either prefix and stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = radix == 16 ? hex_digit_value(c) : (is_digit(c) ? c - '0' : -1);
    // A digit too large for the radix makes the part no number at all: "010" is 8, but "09" fails.
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap of 2^40 lies above the largest limit checked later, 2^32, so a capped value is still
    // refused, and the next multiplication by 16 cannot overflow 64 bits.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  // Forbidden characters are refused before encoding, so that they fail instead of being passed on
  // to the encoder.
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return fail("host-invalid-code-point");
  return percent_encode(input, EncodeSet::C0Control);
}

// True when the last label (ignoring one empty last label) is all digits or a valid IPv4 number such
// as "0x1f", which makes the host an IPv4 address rather than a domain.
bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    if (domain.size() == 1) return false;
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Any of the IPv4 forms: one to four parts, each decimal, octal ("0" prefix) or hex ("0x" prefix),
// the last part filling the remaining bytes.
Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Tested before the part is stored, since a fifth one would be written past the end of
    // numbers.
    if (count == 4) return fail("IPv4-too-many-parts");
    auto number = parse_ipv4_number(part);
    if (!number) return fail("IPv4-non-numeric-part");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return fail("IPv4-out-of-range-part");
  const std::uint64_t last = numbers[count - 1];
  // The last part covers the 5 - count bytes that the others leave open. In "127.1" count is 2, so
  // the last part must be below 2^24, and the address is 1 + (127 << 24), or 127.0.0.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return fail("IPv4-out-of-range-part");
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// An IPv6 address without the brackets, with "::" compression and an optional dotted IPv4 tail.
Result<Ipv6Address> parse_ipv6(std::string_view input) {
  // The zeros matter: they fill the gap left by "::", and the IPv4 tail builds its groups up from
  // them.
  Ipv6Address address{};
  std::size_t group = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto at_end = [&] { return p >= input.size(); };
  // An address may start with a colon only as part of "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':' || p + 1 >= input.size()) return fail("IPv6-invalid-compression");
    p += 2;
    // The "::" takes up one zero group at once, and compress holds the index of the group after
    // it. The groups from there on are moved to the end later.
    compress = ++group;
  }
  while (!at_end()) {
    if (group == 8) return fail("IPv6-too-many-groups");
    // A group's own separator is consumed further down, so a colon at this point is the second one
    // of "::".
    if (input[p] == ':') {
      if (compress) return fail("IPv6-multiple-compression");
      ++p;
      compress = ++group;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !at_end() && hex_digit_value(input[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(input[p]));
      ++p;
      ++length;
    }
    if (!at_end() && input[p] == '.') {
      if (length == 0) return fail("IPv4-in-IPv6-invalid-code-point");
      // The digits just read as hex were the first decimal part of an IPv4 tail, so go back and
      // read them again as decimal.
      p -= length;
      // The tail fills two groups, so it can start at group 6 at the latest.
      if (group > 6) return fail("IPv4-in-IPv6-too-many-groups");
      int numbers_seen = 0;
      while (!at_end()) {
        int ipv4_part = -1;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4)
            ++p;
          else
            return fail("IPv4-in-IPv6-invalid-code-point");
        }
        if (at_end() || !is_digit(input[p])) return fail("IPv4-in-IPv6-invalid-code-point");
        while (!at_end() && is_digit(input[p])) {
          const int number = input[p] - '0';
          // -1 means that no digit has been read yet. A part that is already 0 may not go on,
          // which rules out leading zeros such as "01".
          if (ipv4_part == -1)
            ipv4_part = number;
          else if (ipv4_part == 0)
            return fail("IPv4-in-IPv6-invalid-code-point");
          else
            ipv4_part = ipv4_part * 10 + number;
          if (ipv4_part > 255) return fail("IPv4-in-IPv6-out-of-range-part");
          ++p;
        }
        // Two parts share a group, the first in the high byte: "192.168" gives 192 * 256 + 168 =
        // 0xC0A8.
        address[group] = static_cast<std::uint16_t>(address[group] * 0x100 + ipv4_part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++group;
      }
      if (numbers_seen != 4) return fail("IPv4-in-IPv6-too-few-parts");
      break;
    }
    if (!at_end() && input[p] == ':') {
      ++p;
      // A single colon may not end the address, so "1:" fails, while in "1::" the second colon is
      // still to come.
      if (at_end()) return fail("IPv6-invalid-code-point");
    } else if (!at_end()) {
      return fail("IPv6-invalid-code-point");
    }
    address[group] = static_cast<std::uint16_t>(value);
    ++group;
  }
  if (compress) {
    // Moves the groups after "::" to the end, last one first, swapping zeros into their old
    // places. For "1::2", compress is 2 and group is 3, so one swap takes the 2 from index 2 to
    // index 7.
    std::size_t swaps = group - *compress;
    group = 7;
    while (group != 0 && swaps > 0) {
      std::swap(address[group], address[*compress + swaps - 1]);
      --group;
      --swaps;
    }
  } else if (group != 8) {
    return fail("IPv6-too-few-groups");
  }
  return address;
}

// "a.b.c.d".
std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// Lower-case hex groups without leading zeros, the first longest run of two or more zero groups as "::".
std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of zero groups, if it is longer than one group.
  std::optional<std::size_t> compress;
  // Starting at 1 keeps a lone zero group from being compressed.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs: 1:0:0:2:0:0:3:4 is written as
    // "1::2:0:0:3:4".
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // The group before the run has already written one colon, so only a run at the very start
      // needs both.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const std::uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (v >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is always written, so 0x00A0 gives "a0" and
      // a zero group gives "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  // Brackets are tested before is_opaque, so IPv6 addresses are parsed and normalized for opaque
  // hosts as well.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("IPv6-unclosed");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decoding comes before the domain conversion and the numeric test, so both work on the
  // decoded characters rather than on their escapes.
  const std::string domain = utf8_decode_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  // From here on there is no way back to a domain: if the IPv4 parse fails, the whole host fails.
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return fail(address.error());
    return serialize_ipv4(*address);
  }
  return ascii;
}

}  // namespace quillmark::formats::url
