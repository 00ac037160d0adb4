// Any model list a station sends, built into a Codex catalogue for every model it offers (as many as a
// selection may tick) and merged with itself as the cache: neither step crashes, a built catalogue has one
// entry per model in order, and a merged one gives every model a well-formed context size.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/json/json_reader.h"
#include "gateway/catalog_merge.h"
#include "gateway/codex_catalog.h"
#include "gateway/model_list.h"
#include "gateway/selection_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gateway = quillmark::gateway;
  namespace json = quillmark::formats::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse_json_strict(text);
  if (!parsed) return 0;
  auto ids = gateway::extract_model_ids(parsed->value);
  if (ids.size() > gateway::kMaxSelectedModels) ids.resize(gateway::kMaxSelectedModels);

  auto built = gateway::build_model_catalog(parsed->value, ids);
  if (!built) return 0;
  auto catalog = json::parse_json_strict(*built);
  if (!catalog || !catalog->value["models"].is_array() || catalog->value["models"].size() != ids.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& entry = catalog->value["models"][i];
    if (entry["slug"] != ids[i] || entry["priority"] != i || !gateway::check_context_fields(entry, false)) {
      std::abort();
    }
  }

  auto merged = gateway::merge_model_catalog(*built, *built, text);
  if (!merged) return 0;
  auto completed = json::parse_json_strict(*merged);
  if (!completed) std::abort();
  for (const auto& entry : completed->value["models"]) {
    if (!gateway::check_context_fields(entry, true)) std::abort();
  }
  return 0;
}
