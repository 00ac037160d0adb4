// The decoded arguments of the page's commands.
#pragma once

#include <string>
#include <vector>

#include "common/client.h"

namespace quillmark::app {

struct DiscoveryInput {
  Client client = Client::Claude;
  std::string api_key;
  std::string base_url;
};

struct SelectionInput {
  std::string discovery_id;
  std::vector<std::string> selected_models;
  std::string default_model;
  ToolSearchMode tool_search = ToolSearchMode::Auto;
  SetupOptions options;
};

}  // namespace quillmark::app
