/*
 * Turns the model records into JSON, building the route capabilities from the inside out: state
 * word, capability, model entry, then the map of models.
 */
#include "gateway/model_info.h"

#include <array>

namespace quillmark::gateway {

std::string_view state_word(State state) {
  // The enumerator's value is the index, so the words must keep the order of State: Unknown is 2
  // and gives "unknown".
  static constexpr std::array<std::string_view, 3> kWords = {"supported", "unsupported", "unknown"};
  return kWords[static_cast<std::size_t>(state)];
}

Json model_info_to_json(const ModelInfo& model) {
  Json out = Json::object();
  out["id"] = model.id;
  out["name"] = model.name;
  return out;
}

namespace {

Json capability_to_json(const Capability& capability) {
  Json out = Json::object();
  out["status"] = state_word(capability.status);
  out["reason"] = capability.reason;
  return out;
}

}  // namespace

Json route_capabilities_to_json(const RouteCapabilities& capabilities) {
  // Starting from an empty object makes a record without models come out as {"models": {}} rather
  // than null.
  Json models = Json::object();
  for (const auto& [id, model] : capabilities.models) {
    Json entry = Json::object();
    entry["messages"] = capability_to_json(model.messages);
    entry["claude_tool_search"] = capability_to_json(model.claude_tool_search);
    models[id] = std::move(entry);
  }
  Json out = Json::object();
  out["models"] = std::move(models);
  return out;
}

}  // namespace quillmark::gateway
