// The models a discovery offers, and what the station declares per model on this route.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace quillmark::gateway {

struct ModelInfo {
  std::string id;
  std::string name;

  bool operator==(const ModelInfo&) const = default;
};

enum class State { Supported, Unsupported, Unknown };

struct Capability {
  State status = State::Unknown;
  std::string reason;

  bool operator==(const Capability&) const = default;
};

struct ModelCapabilities {
  Capability messages;
  Capability claude_tool_search;

  bool operator==(const ModelCapabilities&) const = default;
};

struct RouteCapabilities {
  // Set when the route check failed or was refused; never sent to the page.
  std::optional<std::string> unverified_warning;
  // Ordered by ascending byte order of the model id.
  std::map<std::string, ModelCapabilities> models;

  bool operator==(const RouteCapabilities&) const = default;
};

std::string_view state_word(State state);

// {"id", "name"}.
Json model_info_to_json(const ModelInfo& model);

// {"models": {id: {"messages": {...}, "claude_tool_search": {...}}}}, ids in byte order; the warning
// stays out.
Json route_capabilities_to_json(const RouteCapabilities& capabilities);

}  // namespace quillmark::gateway
