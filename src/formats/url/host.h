// Hosts of URLs: domains, IPv4 and IPv6 addresses, opaque hosts, and their serialisations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::formats::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses the host part of a URL and answers its serialisation: a lower-case ASCII domain, a dotted
// IPv4 address, a bracketed compressed IPv6 address, or (for URLs of other schemes, `is_opaque`) the
// percent-encoded opaque host. The input is UTF-8 without tabs or newlines.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// True when the last label (ignoring one empty last label) is all digits or a valid IPv4 number such
// as "0x1f", which makes the host an IPv4 address rather than a domain.
bool ends_in_a_number(std::string_view domain);

// Any of the IPv4 forms: one to four parts, each decimal, octal ("0" prefix) or hex ("0x" prefix),
// the last part filling the remaining bytes.
Result<std::uint32_t> parse_ipv4(std::string_view input);

// An IPv6 address without the brackets, with "::" compression and an optional dotted IPv4 tail.
Result<Ipv6Address> parse_ipv6(std::string_view input);

// "a.b.c.d".
std::string serialize_ipv4(std::uint32_t address);

// Lower-case hex groups without leading zeros, the first longest run of two or more zero groups as "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace quillmark::formats::url
