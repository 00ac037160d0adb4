#include "gateway/codex_catalog.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/text.h"
#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "gateway/catalog_templates.h"

namespace quillmark::gateway {

namespace {

constexpr const char* kTemplateBroken = "模型目录模板不可用。";
constexpr const char* kDefaultsBroken = "模型能力配置不可用。";
constexpr const char* kLevelsBroken = "思考强度配置不可用。";
constexpr const char* kBadEffort = "模型的思考强度格式不正确，配置尚未写入。";
constexpr const char* kBadDescription = "模型的思考强度说明必须为文本，配置尚未写入。";
constexpr const char* kBadSummaries = "模型的思考能力标记必须为布尔值，配置尚未写入。";
constexpr const char* kSummariesMismatch =
    "模型目录的思考档位与能力标记不一致，Codex 无法发送所选档位；请检查中转站模型目录，配置尚未写入。";
constexpr const char* kBadContextField = "模型的上下文容量或压缩参数格式不正确，配置尚未写入。";
constexpr const char* kContextAboveMaximum = "模型的上下文容量超过最大容量，配置尚未写入。";
constexpr const char* kMissingContextSize =
    "模型 {} 未提供上下文容量。请让中转站在模型目录中提供 "
    "context_window，或取消勾选该模型后重试；尚未修改客户端配置。";
constexpr const char* kUnknownModel = "未知模型";
constexpr const char* kEffortDescription = "{} reasoning effort";

constexpr std::string_view kContextWindow = "context_window";
constexpr std::string_view kMaxContextWindow = "max_context_window";
constexpr std::string_view kPercent = "effective_context_window_percent";

// The largest signed 64-bit integer divided by 100: Codex multiplies the sizes by a percentage.
constexpr std::int64_t kMaxContextSize = INT64_MAX / 100;

// Signed and unsigned JSON integers widened so that they compare; none for every other kind.
std::optional<__int128> integer_of(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<__int128>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<__int128>(value.get<std::int64_t>());
  return std::nullopt;
}

bool is_null_or_missing(const Json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() || found->is_null();
}

Result<Json> parse_embedded(std::string_view text, const char* broken) {
  auto parsed = formats::json::parse_json_strict(text);
  if (!parsed || !parsed->value.is_object()) return fail(broken);
  return std::move(parsed->value);
}

// The two per-model records of the "_quillmark" object, filled in selection order.
struct CatalogRecords {
  Json context_sources = Json::object();         // id -> "unknown", "bundled" or "gateway"
  Json gateway_context_fields = Json::object();  // id -> the context fields the station declared, sorted
};

// {"effort": level, "description": "<level> reasoning effort"} for each level of a defaults row.
Json default_reasoning_levels(const Json& levels) {
  Json out = Json::array();
  for (const Json& level : levels) {
    const std::string text = level.is_string() ? level.get<std::string>() : std::string();
    Json entry = Json::object();
    entry["effort"] = level;
    entry["description"] = fill(kEffortDescription, {text});
    out.push_back(std::move(entry));
  }
  return out;
}

// The first level whose "effort" is the text "medium", or null.
const Json* find_effort_level(const Json& levels) {
  if (!levels.is_array()) return nullptr;
  for (const Json& level : levels) {
    if (!level.is_object()) continue;
    auto effort = level.find("effort");
    if (effort != level.end() && effort->is_string() && effort->get_ref<const std::string&>() == "medium") {
      return &level;
    }
  }
  return nullptr;
}

// A number becomes its JSON text; the value must then be non-blank text without control characters.
Status check_effort_text(Json& value) {
  if (value.is_number()) value = formats::json::write_json_compact(value);
  if (!value.is_string()) return fail(kBadEffort);
  const std::string& text = value.get_ref<const std::string&>();
  if (trim_unicode_white_space(text).empty() || has_control_character(text)) return fail(kBadEffort);
  return {};
}

struct StationFacts {
  bool had_levels = false;
  bool had_summaries = false;
  std::vector<std::string> declared;
};

// True when the value holds a control character in any text at any depth, object keys included.
bool holds_control_character(const Json& value) {
  if (value.is_string()) return has_control_character(value.get_ref<const std::string&>());
  if (value.is_array()) return std::any_of(value.begin(), value.end(), holds_control_character);
  if (!value.is_object()) return false;
  for (const auto& [key, member] : value.items()) {
    if (has_control_character(key) || holds_control_character(member)) return true;
  }
  return false;
}

// Members whose form a later check settles: each refuses the model over any text holding a control
// character, as over any other malformed value.
bool is_checked_member(std::string_view key) {
  return std::find(kContextFields.begin(), kContextFields.end(), key) != kContextFields.end() ||
         key == "supports_reasoning_summaries" || key == "default_reasoning_level" ||
         key == "multi_agent_reasoning_effort";
}

// True when a control character stands in a text of the member that no later check refuses: its key, or
// any text of its value at any depth, except in the checked members and in the efforts of the reasoning
// levels (a list that is not an array of objects is refused whole).
bool holds_unchecked_control_character(std::string_view key, const Json& value) {
  if (has_control_character(key)) return true;
  if (is_checked_member(key)) return false;
  if (key != "supported_reasoning_levels") return holds_control_character(value);
  if (!value.is_array()) return false;
  for (const Json& level : value) {
    if (!level.is_object()) continue;
    for (const auto& [name, member] : level.items()) {
      if (has_control_character(name) || (name != "effort" && holds_control_character(member))) return true;
    }
  }
  return false;
}

// The members of a station item that may reach the catalogue. Codex shows the catalogue's texts in a
// terminal, where a station's escape sequences would act on the user's screen: a member holding a control
// character where no check refuses it is dropped whole, so that the entry keeps what it had without it.
Json usable_members(const Json& station_item) {
  Json usable = Json::object();
  for (const auto& [key, value] : station_item.items()) {
    if (!holds_unchecked_control_character(key, value)) usable[key] = value;
  }
  return usable;
}

// Copies one station item over the entry and completes the pair of context sizes from the item's own.
void apply_station_item(const Json& station_item, Json& entry, StationFacts& facts) {
  const Json item = usable_members(station_item);
  facts.had_levels = facts.had_levels || item.contains("supported_reasoning_levels");
  facts.had_summaries = facts.had_summaries || item.contains("supports_reasoning_summaries");
  for (const auto& [key, value] : item.items()) {
    const bool size_key = key == kContextWindow || key == kMaxContextWindow;
    if (size_key && value.is_null()) continue;
    entry[key] = value;
    if (std::find(kContextFields.begin(), kContextFields.end(), key) != kContextFields.end()) {
      facts.declared.push_back(key);
    }
  }
  const bool item_window = !is_null_or_missing(item, kContextWindow);
  const bool item_maximum = !is_null_or_missing(item, kMaxContextWindow);
  const Json window = entry[kContextWindow];
  const Json maximum = entry[kMaxContextWindow];
  if (item_window && !item_maximum) {
    entry[kMaxContextWindow] = window;
    facts.declared.emplace_back(kMaxContextWindow);
  } else if (item_maximum && !item_window) {
    const auto maximum_size = integer_of(maximum);
    if (!maximum_size) return;
    // A bundled window below the declared maximum stays: a larger ceiling does not enlarge the default.
    const auto bundled_size = integer_of(window);
    entry[kContextWindow] = bundled_size && *bundled_size < *maximum_size ? window : maximum;
    facts.declared.emplace_back(kContextWindow);
  }
}

// Checks the levels and fills a missing description from the effort.
Status check_reasoning_levels(Json& levels) {
  if (!levels.is_array()) return fail(kBadEffort);
  for (Json& level : levels) {
    if (!level.is_object()) return fail(kBadEffort);
  }
  for (Json& level : levels) {
    auto effort = level.find("effort");
    if (effort == level.end()) return fail(kBadEffort);
    if (auto checked = check_effort_text(*effort); !checked) return checked;
    auto description = level.find("description");
    if (description == level.end() || description->is_null()) {
      level["description"] = fill(kEffortDescription, {level["effort"].get_ref<const std::string&>()});
    } else if (!description->is_string()) {
      return fail(kBadDescription);
    }
  }
  return {};
}

// Keeps a default that names one of the levels; otherwise "medium", else the first level.
void settle_default_level(Json& entry) {
  const Json& levels = entry["supported_reasoning_levels"];
  if (levels.empty()) {
    entry["default_reasoning_level"] = nullptr;
    return;
  }
  const Json& current = entry["default_reasoning_level"];
  for (const Json& level : levels) {
    if (formats::json::json_deep_equal(level["effort"], current)) return;
  }
  const Json* medium = find_effort_level(levels);
  entry["default_reasoning_level"] = (medium != nullptr ? *medium : levels.front())["effort"];
}

Status check_context_value(const Json& value, std::string_view field) {
  const auto number = integer_of(value);
  const __int128 maximum = field == kPercent ? 100 : kMaxContextSize;
  if (!number || *number < 1 || *number > maximum) return fail(kBadContextField);
  return {};
}

}  // namespace

Status check_context_fields(const Json& entry, bool require_context_size) {
  for (std::string_view field : kContextFields) {
    auto value = entry.find(field);
    const bool absent = value == entry.end() || value->is_null();
    if (absent && field != kPercent) continue;
    if (absent) return fail(kBadContextField);
    if (auto checked = check_context_value(*value, field); !checked) return checked;
  }
  const auto window = entry.contains(kContextWindow) ? integer_of(entry[kContextWindow]) : std::nullopt;
  const auto maximum =
      entry.contains(kMaxContextWindow) ? integer_of(entry[kMaxContextWindow]) : std::nullopt;
  if (window && maximum && *window > *maximum) return fail(kContextAboveMaximum);
  if (require_context_size && !window && !maximum) {
    auto slug = entry.find("slug");
    const bool named = slug != entry.end() && slug->is_string();
    return fail(missing_context_size({named ? slug->get<std::string>() : std::string(kUnknownModel)}));
  }
  return {};
}

std::string missing_context_size(const std::vector<std::string>& slugs) {
  return fill(kMissingContextSize, {join(slugs, "、")});
}

namespace {

// The entry of one model at one position; also records the model's context source and declared fields.
Result<Json> build_catalog_entry(const Json& entry_template, const Json& defaults, const Json& model_list,
                                 const ModelListIndex& index, CatalogRecords& records, std::size_t position,
                                 const std::string& id) {
  Json entry = entry_template;
  entry["context_window"] = nullptr;
  entry["max_context_window"] = nullptr;
  entry["auto_compact_token_limit"] = nullptr;
  records.context_sources[id] = "unknown";
  entry["input_modalities"] = Json::array({"text"});
  entry["default_reasoning_level"] = nullptr;
  entry["supported_reasoning_levels"] = Json::array();
  entry["supports_reasoning_summaries"] = false;
  entry["display_name"] = id;
  entry["description"] = id;

  if (auto row = defaults.find(id); row != defaults.end() && row->is_object()) {
    for (std::string_view field : kContextFields) {
      auto value = row->find(field);
      entry[field] = value != row->end() ? *value : Json(nullptr);
    }
    records.context_sources[id] = "bundled";
    auto level = row->find("default");
    entry["default_reasoning_level"] = level != row->end() ? *level : Json(nullptr);
    auto levels = row->find("levels");
    if (levels == row->end() || !levels->is_array()) return fail(kLevelsBroken);
    entry["supported_reasoning_levels"] = default_reasoning_levels(*levels);
    entry["supports_reasoning_summaries"] = true;
    if (auto effort = row->find("multi_agent_reasoning_effort"); effort != row->end()) {
      entry["multi_agent_reasoning_effort"] = *effort;
    }
  }

  StationFacts facts;
  for (std::string_view list : {"data", "models"}) {
    if (const Json* item = index.find(model_list, list, id)) apply_station_item(*item, entry, facts);
  }
  std::sort(facts.declared.begin(), facts.declared.end());
  facts.declared.erase(std::unique(facts.declared.begin(), facts.declared.end()), facts.declared.end());
  if (!facts.declared.empty()) records.context_sources[id] = "gateway";
  records.gateway_context_fields[id] = facts.declared;

  for (std::string_view key : {"default_reasoning_level", "multi_agent_reasoning_effort"}) {
    auto value = entry.find(key);
    if (value == entry.end() || value->is_null()) continue;
    if (auto checked = check_effort_text(*value); !checked) return fail(checked.error());
  }
  if (!entry["supports_reasoning_summaries"].is_boolean()) return fail(kBadSummaries);
  Json& levels = entry["supported_reasoning_levels"];
  if (auto checked = check_reasoning_levels(levels); !checked) return fail(checked.error());
  settle_default_level(entry);
  if (facts.had_levels && !facts.had_summaries) entry["supports_reasoning_summaries"] = !levels.empty();
  if (!entry["supports_reasoning_summaries"].get<bool>()) {
    for (const Json& level : levels) {
      if (level["effort"] != "none") return fail(kSummariesMismatch);
    }
  }

  entry["slug"] = id;
  entry["visibility"] = "list";
  entry["supported_in_api"] = true;
  entry["priority"] = static_cast<std::uint64_t>(position);
  entry["upgrade"] = nullptr;
  if (auto checked = check_context_fields(entry, false); !checked) return fail(checked.error());
  return entry;
}

// One entry per id, positions from 0; stops at the first failure.
Result<Json> collect_catalog_entries(const Json& entry_template, const Json& defaults, const Json& model_list,
                                     const ModelListIndex& index, CatalogRecords& records,
                                     const std::vector<std::string>& selected_models) {
  Json entries = Json::array();
  for (std::size_t position = 0; position < selected_models.size(); ++position) {
    auto entry = build_catalog_entry(entry_template, defaults, model_list, index, records, position,
                                     selected_models[position]);
    if (!entry) return fail(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace

Result<std::string> build_model_catalog(const Json& model_list,
                                        const std::vector<std::string>& selected_models) {
  return build_model_catalog(model_list, index_model_list(model_list, selected_models), selected_models);
}

Result<std::string> build_model_catalog(const Json& model_list, const ModelListIndex& index,
                                        const std::vector<std::string>& selected_models) {
  auto entry_template = parse_embedded(codex_entry_template_text(), kTemplateBroken);
  if (!entry_template) return fail(entry_template.error());
  auto defaults = parse_embedded(codex_model_defaults_text(), kDefaultsBroken);
  if (!defaults) return fail(defaults.error());

  CatalogRecords records;
  auto entries =
      collect_catalog_entries(*entry_template, *defaults, model_list, index, records, selected_models);
  if (!entries) return fail(entries.error());

  Json own = Json::object();
  own["context_sources"] = std::move(records.context_sources);
  own["gateway_context_fields"] = std::move(records.gateway_context_fields);
  Json catalog = Json::object();
  catalog["models"] = std::move(*entries);
  catalog["_quillmark"] = std::move(own);
  return formats::json::write_json_pretty(catalog, "  ");
}

}  // namespace quillmark::gateway
