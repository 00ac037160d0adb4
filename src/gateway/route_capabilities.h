// Reading the station's route-check answer: what each model can do on this route.
#pragma once

#include <optional>
#include <string_view>

#include "common/json.h"
#include "gateway/model_info.h"

namespace quillmark::gateway {

// The declared capabilities, without a warning, or nothing when the document is not accepted. A single
// fault anywhere refuses the whole document.
std::optional<RouteCapabilities> read_route_capabilities(const Json& document);

// What a failed or refused route check leaves with the discovery: no models, and the warning.
RouteCapabilities unverified_route_capabilities();

}  // namespace quillmark::gateway
