// What one successful discovery found; the stored record owns it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/client.h"
#include "common/json.h"
#include "gateway/model_info.h"
#include "gateway/model_list.h"

namespace quillmark::gateway {

struct DiscoveryData {
  std::string api_key;   // trimmed by the key rule
  std::string base_url;  // normalised
  std::vector<ModelInfo> models;
  RouteCapabilities capabilities;
  Json model_list;  // the station's model-list answer, parsed and kept whole
  // Where each model's items stand in model_list, built once when the discovery is stored so that the
  // selection check of every preview stays independent of how long the station made its lists. Without
  // it (data made by hand) each check finds the items on its own.
  std::optional<ModelListIndex> model_index;
  Client client = Client::Claude;
};

}  // namespace quillmark::gateway
