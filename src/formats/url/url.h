// URL records: the WHATWG basic URL parser and the URL serialiser, for every scheme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::formats::url {

// A parsed URL. Every text is already in its serialised, percent-encoded form.
struct Url {
  std::string scheme;                 // lower case, without ":"
  std::string username;               // empty when absent
  std::string password;               // empty when absent
  std::optional<std::string> host;    // serialised host; "" is the empty host; nullopt is no host
  std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
  // A hierarchical path as serialised: "/" before each segment ("" has no segments, "/" one empty
  // segment). An opaque path (`opaque_path`) is the text after the scheme's ":" as it stands.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// Parses `input` (UTF-8; ill-formed sequences count as U+FFFD) against `base`, or as an absolute URL
// when `base` is null. The error names the first failure, e.g. "port-invalid" or "host-missing".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The URL's text; with `exclude_fragment` without "#" and the fragment.
std::string serialize_url(const Url& url, bool exclude_fragment = false);

}  // namespace quillmark::formats::url
