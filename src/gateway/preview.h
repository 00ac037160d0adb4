// The preview of an import: whether tool search will be on, a summary, the warnings and details to show,
// and possibly a sentence that refuses the import. It reads the client's files and the environment and
// runs the client's "--version"; it writes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/locations.h"
#include "common/result.h"
#include "formats/toml/toml_document.h"
#include "gateway/model_info.h"
#include "gateway/selection_plan.h"
#include "platform/platform.h"

namespace quillmark::gateway {

struct PreviewReport {
  bool tool_search_enabled = false;
  State tool_search_state = State::Unknown;
  std::string summary;
  std::vector<std::string> warnings;   // in the order they were added
  std::optional<std::string> blocked;  // refuses the import
  std::vector<std::string> details;

  bool operator==(const PreviewReport&) const = default;
};

// {"toolSearchEnabled", "toolSearchState", "summary", "warnings", "blocked", "details"}.
Json preview_report_to_json(const PreviewReport& report);

// The report for the plan's client, or the sentence of the first check that cannot go on (options that do
// not fit, locations that cannot be resolved, a file that cannot be read or parsed).
Result<PreviewReport> build_preview(const platform::Platform& platform, const ClientLocations& locations,
                                    const SelectionPlan& plan);

// True when one of the string rules is "ToolSearch", "MCPSearch" or "*", or starts with "ToolSearch(";
// null (no rules array) gives false.
bool denies_tool_search(const Json* deny_rules);

// True when the root "model_providers" (a table or an inline table) holds "openai", "ollama" or "lmstudio".
bool has_reserved_provider(const formats::toml::Document& config);

// True when the root holds a global capacity, reasoning or output setting that outranks per-model values.
bool has_global_model_override(const formats::toml::Document& config);

// True when "env" is an object holding a compatibility switch that the environment block does not set.
bool has_kept_compat_env(const Json& env);

// The selected ids, in order, whose route declares "messages" unsupported.
std::vector<std::string> unsupported_message_models(const SelectionPlan& plan);

// True for a non-empty variable that routes or tunes Claude Code and that a client started from this
// process would inherit.
bool is_inherited_provider_var(std::string_view name, std::string_view value);

// The refusal of a Claude Code settings.json that is not JSON.
std::string invalid_settings_error();

}  // namespace quillmark::gateway
