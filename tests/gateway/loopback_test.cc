/*
 * Runs one table of host spellings through loopback_addresses, is_loopback_host and
 * normalize_base_url and checks that their answers fit together. The address list is the base: a
 * host counts as loopback exactly when its list is not empty. Plain http is judged apart and is
 * narrower, so a host can be loopback and still be refused over http.
 */
#include "gateway/loopback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/base_url.h"

namespace quillmark::gateway {
namespace {

TEST(Loopback, EverySpellingOfThisMachineAndOnlyThose) {
  // IPv4 first: the vectors are compared element by element, so the order is part of the result.
  const std::vector<std::string> names = {"127.0.0.1", "::1"};
  struct Case {
    const char* host;
    std::vector<std::string> addresses;  // none: not loopback
    bool http_allowed;                   // a station at http://<host>:8080 passes the base URL rules
  };
  const Case cases[] = {
      {"localhost", names, true},
      {"LocalHost", names, true},
      {"localhost.", names, false},
      {"LOCALHOST.", names, false},
      {"station.localhost", names, false},
      {"station.localhost.", names, false},
      {"localhost..", {}, false},
      {"localhost.example.com", {}, false},
      {"localhost2", {}, false},
      {"127.0.0.1", {"127.0.0.1"}, true},
      {"127.1", {"127.0.0.1"}, true},
      {"127.0.0.1.", {"127.0.0.1"}, true},
      {"0x7f.0.0.1", {"127.0.0.1"}, true},
      {"127.255.255.254", {"127.255.255.254"}, false},
      {"127.0.0.256", {}, false},
      {"128.0.0.1", {}, false},
      {"10.0.0.1", {}, false},
      {"127.example.com", {}, false},
      {"[::1]", {"::1"}, true},
      {"::1", {"::1"}, false},
      {"[0:0:0:0:0:0:0:1]", {"::1"}, true},
      {"[::ffff:127.0.0.1]", {"::ffff:7f00:1"}, false},
      {"[::FFFF:127.0.0.1]", {"::ffff:7f00:1"}, false},
      {"[0:0:0:0:0:ffff:127.0.0.1]", {"::ffff:7f00:1"}, false},
      {"[::ffff:7f00:1]", {"::ffff:7f00:1"}, false},
      {"::ffff:127.9.0.3", {"::ffff:7f09:3"}, false},
      {"[::ffff:128.0.0.1]", {}, false},
      {"[::ffff:10.0.0.1]", {}, false},
      {"[::127.0.0.1]", {}, false},
      {"[::2]", {}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(loopback_addresses(c.host), c.addresses);
    EXPECT_EQ(is_loopback_host(c.host), !c.addresses.empty());
    // Plain http is for local debugging: it is allowed only for the parser's own three spellings of this
    // machine, so every host it allows is loopback.
    const bool http_allowed = normalize_base_url("http://" + std::string(c.host) + ":8080").has_value();
    EXPECT_EQ(http_allowed, c.http_allowed);
    // One way only: station.localhost is loopback without being allowed over http.
    if (http_allowed) {
      EXPECT_TRUE(is_loopback_host(c.host));
    }
  }
}

}  // namespace
}  // namespace quillmark::gateway
