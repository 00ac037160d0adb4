#include "gateway/loopback.h"

#include "formats/url/host.h"

namespace quillmark::gateway {

bool is_local_station_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

std::vector<std::string> loopback_addresses(std::string_view host) {
  // The URL host parser brings every spelling of an address to one text: a lower-case domain, a dotted
  // quad, or a bracketed, compressed IPv6 address (which never writes an embedded IPv4 address).
  std::string input(host);
  if (input.find(':') != std::string::npos && !input.starts_with('[')) input = "[" + input + "]";
  const auto canonical = formats::url::parse_host(input, /*is_opaque=*/false);
  if (!canonical || canonical->empty()) return {};
  const std::string& text = *canonical;
  if (text.front() == '[') {
    const std::string address = text.substr(1, text.size() - 2);
    // ::ffff:127.0.0.0/104: the zero groups compressed, ffff, then a group from 7f00 to 7fff.
    const bool mapped = address.starts_with("::ffff:7f") && address.size() > 11 && address[11] == ':';
    if (address == "::1" || mapped) return {address};
    return {};
  }
  const bool ipv4 = text.find_first_not_of("0123456789.") == std::string::npos;
  if (ipv4) {
    if (text.starts_with("127.")) return {text};
    return {};
  }
  const std::string_view name = std::string_view(text).substr(0, text.size() - (text.back() == '.' ? 1 : 0));
  if (name == "localhost" || name.ends_with(".localhost")) return {"127.0.0.1", "::1"};
  return {};
}

bool is_loopback_host(std::string_view host) {
  return !loopback_addresses(host).empty();
}

}  // namespace quillmark::gateway
