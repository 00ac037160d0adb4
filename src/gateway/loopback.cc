#include "gateway/loopback.h"

#include <string>

#include "common/text.h"

namespace quillmark::gateway {

bool is_local_station_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "::1") return true;
  const std::string lower = ascii_lowercase(host);
  if (lower == "localhost" || lower.ends_with(".localhost")) return true;
  // Any dotted-quad 127.x.y.z: the whole 127/8 block is the loopback interface.
  unsigned parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = lower.find('.', start);
    const std::string_view part =
        std::string_view(lower).substr(start, dot == std::string::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    if (parts == 0 && part != "127") return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace quillmark::gateway
