/*
 * Stamps a finished discovery with an identity and a creation time, and turns the record into the
 * page's answer.
 */
#include "app/discovery_record.h"

#include <atomic>

namespace quillmark::app {

namespace {
std::atomic<std::uint64_t> discovery_counter{1};
}  // namespace

DiscoveryRecord create_discovery_record(gateway::DiscoveryData data, const platform::Clock& clock) {
  const std::uint64_t nanos = clock.unix_nanos();
  // fetch_add hands back the value before the increment, so two records made within the same clock
  // reading still get different ids, ending for example in "-1" and "-2".
  const std::uint64_t sequence = discovery_counter.fetch_add(1);
  DiscoveryRecord record;
  record.id = std::to_string(nanos) + "-" + std::to_string(sequence);
  record.created = clock.monotonic_now();
  record.data = std::move(data);
  return record;
}

// The API key and the raw model list stay in the record and are left out of the answer.
Json build_discovery_result(const DiscoveryRecord& record) {
  Json models = Json::array();
  for (const auto& model : record.data.models) models.push_back(gateway::model_info_to_json(model));
  Json out = Json::object();
  out["discoveryId"] = record.id;
  out["client"] = client_id(record.data.client);
  out["baseUrl"] = record.data.base_url;
  out["models"] = std::move(models);
  out["capabilities"] = gateway::route_capabilities_to_json(record.data.capabilities);
  return out;
}

}  // namespace quillmark::app
