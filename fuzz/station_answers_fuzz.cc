// Any bytes a station sends as its model list or capability document: the readers never fail, and what
// they keep obeys their rules.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "gateway/model_list.h"
#include "gateway/route_capabilities.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gateway = quillmark::gateway;
  auto parsed = quillmark::formats::json::parse_json_strict(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const auto ids = gateway::extract_model_ids(parsed->value);
  std::set<std::string_view> unique;
  for (const auto& id : ids) {
    if (id.empty() || id.size() > gateway::kMaxModelIdBytes || quillmark::has_control_character(id) ||
        quillmark::trim_unicode_white_space(id) != id || !unique.insert(id).second) {
      std::abort();
    }
  }
  const auto* items = gateway::model_items(parsed->value);
  const auto models = gateway::model_infos(ids, items);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (models[i].id != ids[i] || models[i].name != gateway::model_display_name(ids[i], items)) std::abort();
  }
  // A discovery reads all of it in one walk: the same ids, names and index as the separate readers.
  const auto reading = gateway::read_model_list(parsed->value);
  if (reading.ids != ids || reading.models != models ||
      !(reading.index == gateway::index_model_list(parsed->value, ids))) {
    std::abort();
  }
  if (auto capabilities = gateway::read_route_capabilities(parsed->value)) {
    if (capabilities->unverified_warning) std::abort();
    (void)gateway::route_capabilities_to_json(*capabilities);
  }
  return 0;
}
