/*
 * Parses a route-check answer strictly, from the outside in: the document's type and version
 * first, then the models, each model's two capabilities, and each capability's state and reason.
 * Every reader returns nothing on a fault and its caller passes that on, so no partly read record
 * gets out. A missing field is not a fault and keeps its default. The fallback record for an
 * unverified route is built here too, without any parsing.
 */
#include "gateway/route_capabilities.h"

#include <array>

namespace quillmark::gateway {

namespace {

constexpr std::string_view kCapabilitiesObject = "harbelon.connect_capabilities";
constexpr const char* kRouteUnverified = "中转站未返回有效的线路能力验证信息，按未验证处理。";

// Compares the word exactly, case included: "supported" is accepted, "Supported" gives nothing.
std::optional<State> read_state(const Json& value) {
  static constexpr std::array<std::pair<std::string_view, State>, 3> kStates = {
      {{"supported", State::Supported}, {"unsupported", State::Unsupported}, {"unknown", State::Unknown}}};
  const std::string* word = nullptr;
  if (value.is_string()) {
    word = value.get_ptr<const std::string*>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    // A variant may also come as {"word": null}.
    word = &value.begin().key();
  }
  if (word == nullptr) return std::nullopt;
  for (const auto& [name, state] : kStates) {
    if (*word == name) return state;
  }
  return std::nullopt;
}

// A record arrives either as an object (unknown keys ignored, missing keys defaulted) or as an array of its
// field values in field order (missing trailing values defaulted, extra values refused). `fields` lists
// the keys in order; the result holds, per field, the value given or nullptr when it is absent.
template <std::size_t N>
std::optional<std::array<const Json*, N>> record_fields(const Json& value,
                                                        const std::array<std::string_view, N>& fields) {
  // The braces set every slot to nullptr, which is how a field that was not given is told from one
  // that was. Filled slots point into `value`, so it must outlive the result.
  std::array<const Json*, N> out{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto found = value.find(std::string(fields[i]));
      if (found != value.end()) out[i] = &*found;
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() > N) return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
    return out;
  }
  return std::nullopt;
}

// Both {} and [] give the default, Unknown with an empty reason. ["supported", "ok"] fills both
// fields, ["supported"] leaves the reason empty, and a third value refuses the record.
std::optional<Capability> read_capability(const Json& value) {
  auto fields = record_fields<2>(value, {"status", "reason"});
  if (!fields) return std::nullopt;
  Capability capability;
  // An explicit null is a value that was given, so its pointer is set and read_state refuses it;
  // leaving the key out is the way to get Unknown.
  if (const Json* status = (*fields)[0]) {
    auto state = read_state(*status);
    if (!state) return std::nullopt;
    capability.status = *state;
  }
  if (const Json* reason = (*fields)[1]) {
    if (!reason->is_string()) return std::nullopt;
    capability.reason = reason->get<std::string>();
  }
  return capability;
}

std::optional<ModelCapabilities> read_model_capabilities(const Json& value) {
  auto fields = record_fields<2>(value, {"messages", "claude_tool_search"});
  if (!fields) return std::nullopt;
  ModelCapabilities model;
  // Pairs each field with the member it fills, in the order of the key list above; the two orders
  // must change together.
  for (auto [field, target] :
       {std::pair{(*fields)[0], &model.messages}, std::pair{(*fields)[1], &model.claude_tool_search}}) {
    if (field == nullptr) continue;
    auto capability = read_capability(*field);
    if (!capability) return std::nullopt;
    *target = std::move(*capability);
  }
  return model;
}

std::optional<RouteCapabilities> read_capability_record(const Json& value) {
  auto fields = record_fields<1>(value, {"models"});
  if (!fields) return std::nullopt;
  RouteCapabilities capabilities;
  const Json* models = (*fields)[0];
  // No "models" key is accepted as a route that declares nothing, whereas a "models" value that is
  // not an object refuses the document.
  if (models == nullptr) return capabilities;
  if (!models->is_object()) return std::nullopt;
  for (const auto& [id, entry] : models->items()) {
    auto model = read_model_capabilities(entry);
    if (!model) return std::nullopt;
    capabilities.models.insert_or_assign(id, std::move(*model));
  }
  return capabilities;
}

}  // namespace

std::optional<RouteCapabilities> read_route_capabilities(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  auto object = document.find("object");
  if (object == document.end() || !object->is_string() ||
      object->get_ref<const std::string&>() != kCapabilitiesObject) {
    return std::nullopt;
  }
  // Only an integer literal counts: 1.0 and "1" are refused like 2.
  auto version = document.find("schema_version");
  if (version == document.end() || !version->is_number_integer()) return std::nullopt;
  // The JSON type stores unsigned and signed integers apart, so the value is read in the type it
  // is held in and a large unsigned number is not converted to a signed one before the comparison.
  if (version->is_number_unsigned() ? version->get<std::uint64_t>() != 1
                                    : version->get<std::int64_t>() != 1) {
    return std::nullopt;
  }
  // The document is known to be an object here, so its fields are found by key, and "object" and
  // "schema_version" are passed over as unknown keys.
  return read_capability_record(document);
}

RouteCapabilities unverified_route_capabilities() {
  RouteCapabilities capabilities;
  capabilities.unverified_warning = kRouteUnverified;
  return capabilities;
}

}  // namespace quillmark::gateway
