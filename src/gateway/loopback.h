// The host names that stay on this machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::gateway {

// True for the three spellings of this machine that the URL parser writes: "localhost", "127.0.0.1" and
// "[::1]". Only these may carry a station over plain http; other loopback forms do not count.
bool is_local_station_host(std::string_view host);

// The addresses that a connection to `host` reaches without leaving this machine, or none when `host` is
// not loopback. Loopback are "localhost" and every name under ".localhost", in any case and with or
// without one final dot (both: 127.0.0.1 and ::1); every IPv4 address in 127.0.0.0/8 in any spelling a URL
// parser accepts, such as 127.1 or 127.0.0.1. (that address); ::1 and the IPv4-mapped ::ffff:127.x.y.z,
// bracketed or not (that address, without brackets).
std::vector<std::string> loopback_addresses(std::string_view host);

// True when a connection to `host` cannot leave this machine (it has loopback addresses).
bool is_loopback_host(std::string_view host);

}  // namespace quillmark::gateway
