// The host names that stay on this machine.
#pragma once

#include <string_view>

namespace quillmark::gateway {

// True for the three spellings of this machine that the URL parser writes: "localhost", "127.0.0.1" and
// "[::1]". Only these may carry a station over plain http; other loopback forms do not count.
bool is_local_station_host(std::string_view host);

// True when a connection to `host` cannot leave this machine: "::1" (bracketed or not), "localhost" and any
// name under ".localhost" in any case, and every dotted quad in 127.0.0.0/8.
bool is_loopback_host(std::string_view host);

}  // namespace quillmark::gateway
