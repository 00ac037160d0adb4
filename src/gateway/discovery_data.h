// What one successful discovery found; the stored record owns it.
#pragma once

#include <string>
#include <vector>

#include "common/client.h"
#include "common/json.h"
#include "gateway/model_info.h"

namespace quillmark::gateway {

struct DiscoveryData {
  std::string api_key;   // trimmed by the key rule
  std::string base_url;  // normalised
  std::vector<ModelInfo> models;
  RouteCapabilities capabilities;
  Json model_list;  // the station's model-list answer, parsed and kept whole
  Client client = Client::Claude;
};

}  // namespace quillmark::gateway
