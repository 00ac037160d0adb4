// Domain names to their ASCII form, as URLs use them.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::formats::url {

// The ASCII form of a domain (UTF-8): lower-cased, mapped and Punycode-encoded label by label with the
// IDNA compatibility processing (non-transitional, bidi and joiner checks on, hyphen, STD3 and DNS
// length checks off). Fails when the mapping reports an error, the result is empty, or the result holds
// a code point no domain may contain.
Result<std::string> domain_to_ascii(std::string_view domain);

// True for the code points a host may never contain (checked on ASCII only).
bool is_forbidden_host_code_point(unsigned char c);

}  // namespace quillmark::formats::url
