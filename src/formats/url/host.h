// Hosts of URLs: domains, IPv4 and IPv6 addresses, opaque hosts, and their serialisations.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::formats::url {

// Parses the host part of a URL and answers its serialisation: a lower-case ASCII domain, a dotted
// IPv4 address, a bracketed compressed IPv6 address, or (for URLs of other schemes, `is_opaque`) the
// percent-encoded opaque host. The input is UTF-8 without tabs or newlines.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace quillmark::formats::url
