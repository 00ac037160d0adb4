// A selection checked against the stored discovery: the one record that the preview and the import work
// from, and the rules that say which options belong to which client.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/client.h"
#include "common/result.h"
#include "gateway/discovery_data.h"
#include "gateway/model_info.h"

namespace quillmark::gateway {

struct SelectionPlan {
  std::string api_key;
  std::string base_url;
  std::string default_model;                 // one of selected_models
  std::vector<std::string> selected_models;  // 1 to 200 distinct ids of the discovery, in the page's order
  std::optional<std::string> catalog_text;   // the Codex model catalogue; only for the Codex clients
  RouteCapabilities capabilities;            // a copy, the route-check warning included
  SetupOptions options;
  ToolSearchMode tool_search = ToolSearchMode::Auto;
  Client client = Client::Claude;
};

inline constexpr std::size_t kMaxSelectedModels = 200;

// Checks the ticked ids and the default model against the discovery and, for the Codex clients, builds
// the model catalogue from the stored model list. The plan carries copies, default options and tool
// search "auto"; the first failing rule answers its sentence.
Result<SelectionPlan> build_selection_plan(const DiscoveryData& discovery,
                                           const std::vector<std::string>& selected_models,
                                           const std::string& default_model);

// Accepts the options only when they belong to the plan's client and name ticked models; reads the plan's
// client and selected_models only.
Status check_setup_options(const SetupOptions& options, const SelectionPlan& plan);

}  // namespace quillmark::gateway
