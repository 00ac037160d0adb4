// The one stored discovery and the answer made from it.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "gateway/discovery_data.h"
#include "platform/clock.h"

namespace quillmark::app {

struct DiscoveryRecord {
  std::string id;  // "<unix nanos>-<process counter>"
  gateway::DiscoveryData data;
  platform::Clock::MonotonicTime created;
};

// A fresh record: id from the clock's system time and the process-wide counter (which starts at 1), created
// now on its monotonic time.
DiscoveryRecord create_discovery_record(gateway::DiscoveryData data, const platform::Clock& clock);

// The answer of discover_models: {"discoveryId", "client", "baseUrl", "models", "capabilities"}.
Json build_discovery_result(const DiscoveryRecord& record);

}  // namespace quillmark::app
