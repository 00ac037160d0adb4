#include "gateway/catalog_merge.h"

#include <algorithm>
#include <vector>

#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "gateway/codex_catalog.h"

namespace quillmark::gateway {

namespace {

constexpr const char* kNewNotJson = "模型目录不是有效 JSON，配置尚未写入。";
constexpr const char* kEarlierNotJson = "现有模型目录不是有效 JSON，配置尚未写入。";
constexpr const char* kNoModels = "模型目录缺少 models，配置尚未写入。";
constexpr const char* kNoSlug = "模型目录缺少模型名。";

constexpr std::int64_t kSchemaVersion = 2;
constexpr std::int64_t kDefaultPercent = 95;

std::optional<Json> parse(std::string_view text) {
  auto parsed = formats::json::parse_json_strict(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed->value);
}

// A member of an object, or null when the value is no object or lacks the key.
const Json& member(const Json& object, std::string_view key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found != object.end() ? *found : kNull;
}

// What an import made before the generated-context record existed wrote for a model it knew nothing of.
const Json& legacy_generated_values() {
  static const Json values = [] {
    Json fields = Json::object();
    fields["context_window"] = 32768;
    fields["max_context_window"] = 32768;
    fields["auto_compact_token_limit"] = nullptr;
    fields["effective_context_window_percent"] = kDefaultPercent;
    return fields;
  }();
  return values;
}

// Which context fields of one model the station declared, as far as the new document tells.
class StationDeclarations {
 public:
  StationDeclarations(const Json& sources, const Json& fields, std::string_view slug)
      : fields_(member(fields, slug)), all_(member(sources, slug) == "gateway") {}

  bool declared(std::string_view field) const {
    if (!fields_.is_array()) return all_;
    return std::any_of(fields_.begin(), fields_.end(), [&](const Json& name) { return name == field; });
  }

 private:
  const Json& fields_;
  bool all_;
};

// The four context fields of an entry, in their order, values unchanged; a missing field gives null,
// except "effective_context_window_percent", which gives 95.
Json context_fields_of(const Json& entry) {
  Json fields = Json::object();
  for (std::string_view field : kContextFields) {
    auto value = entry.find(field);
    if (value != entry.end()) {
      fields[field] = *value;
    } else if (field == "effective_context_window_percent") {
      fields[field] = kDefaultPercent;
    } else {
      fields[field] = nullptr;
    }
  }
  return fields;
}

bool no_context_size(const Json& entry) {
  return member(entry, "context_window").is_null() && member(entry, "max_context_window").is_null();
}

// Takes the sizes from Codex's cache for a model that neither the table nor the station sized.
void fill_from_cache(Json& entry, const Json& cache, const StationDeclarations& station,
                     std::string_view slug) {
  if (!no_context_size(entry) || station.declared("context_window") ||
      station.declared("max_context_window")) {
    return;
  }
  const Json* cached = find_catalog_entry(cache, slug);
  if (cached == nullptr) return;
  const Json fields = context_fields_of(*cached);
  if (!check_context_fields(fields, true)) return;
  for (std::string_view field : kContextFields) {
    if (!station.declared(field)) entry[field] = fields[field];
  }
}

// Keeps the context values the user changed by hand in the earlier file, unless the station declares them.
void keep_hand_edits(Json& entry, const Json& earlier, const StationDeclarations& station,
                     std::string_view slug) {
  const Json* earlier_entry = find_catalog_entry(earlier, slug);
  if (earlier_entry == nullptr) return;
  const Json earlier_fields = context_fields_of(*earlier_entry);
  const Json& record = member(member(member(earlier, "_quillmark"), "generated_context"), slug);
  const bool legacy = formats::json::json_deep_equal(earlier_fields, legacy_generated_values());
  for (std::string_view field : kContextFields) {
    const Json& value = earlier_fields[field];
    const bool generated =
        record.is_object() ? formats::json::json_deep_equal(value, member(record, field)) : legacy;
    if (!generated && !station.declared(field)) entry[field] = value;
  }
}

// Completes one entry from the cache and the earlier file, records the values the program generated for
// it and checks the form of its context fields; its slug, or the sentence.
Result<std::string> complete_entry(Json& entry, const Json& sources, const Json& declared_fields,
                                   const std::optional<Json>& earlier, const std::optional<Json>& cache,
                                   Json& generated) {
  const Json& slug_value = member(entry, "slug");
  if (!slug_value.is_string()) return fail(kNoSlug);
  std::string slug = slug_value.get<std::string>();
  const StationDeclarations station(sources, declared_fields, slug);
  if (cache) fill_from_cache(entry, *cache, station, slug);
  generated[slug] = context_fields_of(entry);
  if (earlier) keep_hand_edits(entry, *earlier, station, slug);
  if (auto checked = check_context_fields(entry, false); !checked) return fail(checked.error());
  return slug;
}

}  // namespace

const Json* find_catalog_entry(const Json& catalog, std::string_view slug) {
  const Json& models = member(catalog, "models");
  if (!models.is_array()) return nullptr;
  for (const Json& entry : models) {
    const Json& name = member(entry, "slug");
    if (name.is_string() && name.get_ref<const std::string&>() == slug) return &entry;
  }
  return nullptr;
}

Result<std::string> merge_model_catalog(std::string_view new_text,
                                        std::optional<std::string_view> earlier_text,
                                        std::optional<std::string_view> cache_text) {
  auto catalog = parse(new_text);
  if (!catalog) return fail(kNewNotJson);
  return merge_parsed_catalog(std::move(*catalog), earlier_text, cache_text);
}

Result<std::string> merge_parsed_catalog(Json catalog, std::optional<std::string_view> earlier_text,
                                         std::optional<std::string_view> cache_text) {
  std::optional<Json> earlier;
  if (earlier_text) {
    earlier = parse(*earlier_text);
    if (!earlier) return fail(kEarlierNotJson);
  }
  // Codex rewrites its cache at will; an unreadable one only means there is nothing to borrow.
  const std::optional<Json> cache = cache_text ? parse(*cache_text) : std::nullopt;

  const Json sources = member(member(catalog, "_quillmark"), "context_sources");
  const Json declared_fields = member(member(catalog, "_quillmark"), "gateway_context_fields");
  Json generated = Json::object();

  if (!catalog.is_object() || !member(catalog, "models").is_array()) return fail(kNoModels);
  // A model left without a context size does not end the walk: the refusal names every such model, so
  // that one round of unticking settles them all. Any other fault ends it unless such a model came first.
  std::vector<std::string> unsized;
  for (Json& entry : catalog["models"]) {
    auto slug = complete_entry(entry, sources, declared_fields, earlier, cache, generated);
    if (!slug) {
      if (unsized.empty()) return fail(slug.error());
      continue;
    }
    if (no_context_size(entry)) unsized.push_back(std::move(*slug));
  }
  if (!unsized.empty()) return fail(missing_context_size(unsized));

  Json& own = catalog["_quillmark"];
  if (!own.is_object()) own = Json::object();
  own["schema_version"] = kSchemaVersion;
  own["generated_context"] = std::move(generated);
  return formats::json::write_json_pretty(catalog, "  ");
}

}  // namespace quillmark::gateway
