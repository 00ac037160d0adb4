// A TCP socket listening on 127.0.0.1 at a port the system picks, for the stand-ins that tests run beside
// the program (the fake station, the page host, a listener that counts connections).
#pragma once

#include <cstdint>
#include <optional>

namespace quillmark::testing {

struct LoopbackSocket {
  int fd = -1;  // listening and close-on-exec; the caller closes it
  std::uint16_t port = 0;
};

// `backlog` connections may wait to be accepted. Nothing when the system refuses the socket, the address
// or the listen.
std::optional<LoopbackSocket> listen_on_loopback(int backlog = 16);

}  // namespace quillmark::testing
