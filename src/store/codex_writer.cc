#include "store/codex_writer.h"

#include <array>
#include <string_view>

#include "common/json.h"
#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "formats/toml/toml_document.h"
#include "formats/toml/toml_value.h"
#include "gateway/catalog_merge.h"
#include "patch/toml_patch.h"
#include "store/entry_kind.h"
#include "store/file_primitives.h"
#include "store/web_search.h"
#include "store/writer_common.h"

namespace quillmark::store {

namespace {

namespace toml = formats::toml;

constexpr const char* kCatalogNotJson = "模型目录不是有效 JSON，配置尚未写入。";
constexpr const char* kCustomProfileActive =
    "Codex 当前启用了自定义 profile，请先切回默认配置后再导入，避免配置被覆盖。";
constexpr std::string_view kProviderId = "quillmark";

// What config.toml settles before the catalogue file is read: the parsed file, the edits so far, and
// whether the catalogue file on disk is an earlier import's for the same station. The document points into
// the config text it was read from, which the planning keeps unchanged until the draft is gone.
struct CodexConfigDraft {
  toml::Document document;
  patch::TomlPatchSet patch;
  bool earlier_catalog_applies = false;
  Json catalog;  // the plan's catalogue, parsed once for the effort check and handed on to the merge
};

// Other providers and models that would take over from the station, and the root keys of older setups.
const std::array<patch::KeyPath, 13>& removed_paths() {
  static const std::array<patch::KeyPath, 13> paths = {{
      {"model_providers", "openai"},
      {"model_providers", "ollama"},
      {"model_providers", "lmstudio"},
      {"agents", "default_subagent_model"},
      {"agents", "default_subagent_reasoning_effort"},
      {"memories", "extract_model"},
      {"memories", "consolidation_model"},
      {"review_model"},
      {"model_catalog_json"},
      {"openai_base_url"},
      {"experimental_bearer_token"},
      {"base_url"},
      {"wire_api"},
  }};
  return paths;
}

constexpr std::array<std::string_view, 2> kEffortKeys = {"model_reasoning_effort",
                                                         "plan_mode_reasoning_effort"};

const toml::ValueNode* root_value(const toml::Document& document, std::string_view key) {
  const toml::Entry* entry = document.root().find(key);
  return entry ? entry->node.value() : nullptr;
}

std::optional<std::string> string_value(const toml::ValueNode* value) {
  if (value == nullptr || value->type != toml::ValueType::String) return std::nullopt;
  return toml::decode_string(value->raw);
}

std::string station_url(const gateway::SelectionPlan& plan) {
  return plan.base_url + "/v1";
}

// The catalogue on disk belongs to an earlier import to this station only when config.toml, as it is now,
// still points Codex at this file through the provider "quillmark" with the same address.
bool earlier_catalog_applies(const toml::Document& document, std::string_view catalog_path,
                             const gateway::SelectionPlan& plan) {
  if (string_value(root_value(document, "model_provider")) != kProviderId) return false;
  if (string_value(root_value(document, "model_catalog_json")) != catalog_path) return false;
  const toml::Entry* providers = document.root().find("model_providers");
  const toml::Table* providers_table = providers ? providers->node.as_table() : nullptr;
  const toml::Entry* own = providers_table ? providers_table->find(kProviderId) : nullptr;
  const toml::Table* own_table = own ? own->node.as_table() : nullptr;
  const toml::Entry* url = own_table ? own_table->find("base_url") : nullptr;
  return url && string_value(url->node.value()) == station_url(plan);
}

// A root effort setting as the catalogue writes efforts: strings and integers; any other value is none.
std::optional<Json> effort_as_json(const toml::ValueNode& value) {
  if (value.type == toml::ValueType::String) return Json(toml::decode_string(value.raw));
  if (value.type == toml::ValueType::Integer) return Json(toml::decode_integer(value.raw));
  return std::nullopt;
}

// True when some level is an object whose "effort" equals `effort` as JSON (same type, same value);
// false for none.
bool catalog_entry_has_effort(const std::optional<Json>& effort, const Json& levels) {
  if (!effort || !levels.is_array()) return false;
  for (const Json& level : levels) {
    if (!level.is_object()) continue;
    auto value = level.find("effort");
    if (value != level.end() && formats::json::json_deep_equal(*value, *effort)) return true;
  }
  return false;
}

// The provider table `model_providers.quillmark`.
toml::Item codex_provider_table(const gateway::SelectionPlan& plan) {
  return toml::Item::table({
      {"name", toml::Value::string(kProviderId)},
      {"base_url", toml::Value::string(station_url(plan))},
      {"wire_api", toml::Value::string("responses")},
      {"experimental_bearer_token", toml::Value::string(plan.api_key)},
      {"requires_openai_auth", toml::Value::boolean(false)},
      {"supports_websockets", toml::Value::boolean(false)},
  });
}

Result<Json> parse_plan_catalog(const gateway::SelectionPlan& plan) {
  if (!plan.catalog_text) return fail(kCatalogNotJson);
  auto parsed = formats::json::parse_json_strict(*plan.catalog_text);
  if (!parsed) return fail(kCatalogNotJson);
  return std::move(parsed->value);
}

// The catalogue file and Codex's model cache in the Codex directory, into `texts`.
Status read_catalog_texts(platform::FileSystem& files, const ClientLocations& locations, CodexTexts& texts) {
  auto catalog = read_config_text(files, entry_file_path(locations, EntryKind::CodexCatalog));
  if (!catalog) return fail(catalog.error());
  texts.catalog = std::move(*catalog);
  // Codex rewrites its cache at will: one that cannot be read only means there is nothing to borrow.
  if (auto cache = read_config_text(files, join_path(locations.codex_dir, "models_cache.json"))) {
    texts.cache = std::move(*cache);
  }
  return {};
}

// The catalogue text to write: the plan's, completed from Codex's cache and, when it is an earlier
// import's for this station, from the catalogue file.
Result<std::string> merge_catalog(Json catalog, bool earlier_catalog_applies, const CodexTexts& texts) {
  std::optional<std::string_view> earlier;
  if (earlier_catalog_applies && texts.catalog) earlier = *texts.catalog;
  return gateway::merge_parsed_catalog(
      std::move(catalog), earlier,
      texts.cache ? std::optional<std::string_view>(*texts.cache) : std::nullopt);
}

// config.toml parsed and checked, with every edit but `model_catalog_json`.
Result<CodexConfigDraft> draft_codex_config(const ClientLocations& locations,
                                            const gateway::SelectionPlan& plan,
                                            const std::optional<std::string>& config) {
  const std::string config_path = path_text(entry_file_path(locations, EntryKind::CodexConfig));
  auto parsed = patch::patch_error_text(patch::parse_toml_document_in_place(config_path, config));
  if (!parsed) return fail(parsed.error());
  CodexConfigDraft draft{std::move(*parsed), {}, false, {}};
  const toml::Document& document = draft.document;

  if (auto profile = string_value(root_value(document, "profile")); profile && !is_blank(*profile)) {
    return fail(kCustomProfileActive);
  }
  for (const patch::KeyPath& path : removed_paths()) draft.patch.remove.push_back(path);
  auto web_search = effective_web_search(plan.options.web_search, document);
  if (!web_search) return fail(web_search.error());
  draft.patch.set.push_back({{"model"}, toml::Value::string(plan.default_model)});
  draft.patch.set.push_back({{"model_provider"}, toml::Value::string(kProviderId)});
  draft.patch.set.push_back({{"web_search"}, toml::Value::string(*web_search)});
  draft.patch.set.push_back({{"model_providers", std::string(kProviderId)}, codex_provider_table(plan)});

  // An effort the default model does not offer would make Codex refuse the model; one it offers stays.
  auto catalog = parse_plan_catalog(plan);
  if (!catalog) return fail(catalog.error());
  const Json* entry = gateway::find_catalog_entry(*catalog, plan.default_model);
  if (entry != nullptr) {
    auto levels = entry->find("supported_reasoning_levels");
    if (levels != entry->end() && levels->is_array()) {
      for (std::string_view key : kEffortKeys) {
        const toml::ValueNode* value = root_value(document, key);
        if (value == nullptr) continue;
        if (!catalog_entry_has_effort(effort_as_json(*value), *levels)) {
          draft.patch.remove.push_back({std::string(key)});
        }
      }
    }
  }
  draft.earlier_catalog_applies =
      earlier_catalog_applies(document, path_text(entry_file_path(locations, EntryKind::CodexCatalog)), plan);
  draft.catalog = std::move(*catalog);
  return draft;
}

// The two writes from a draft and the texts of the catalogue file and the cache.
Result<WritePlan> finish_codex_plan(CodexConfigDraft draft, const ClientLocations& locations,
                                    const CodexTexts& texts) {
  const std::string config_path = path_text(entry_file_path(locations, EntryKind::CodexConfig));
  const std::string catalog_path = path_text(entry_file_path(locations, EntryKind::CodexCatalog));
  auto catalog = merge_catalog(std::move(draft.catalog), draft.earlier_catalog_applies, texts);
  if (!catalog) return fail(catalog.error());
  draft.patch.set.push_back({{"model_catalog_json"}, toml::Value::string(catalog_path)});

  if (auto applied = patch::apply_toml_operations(draft.patch, config_path, draft.document); !applied) {
    return fail(patch::format_patch_error(applied.error()));
  }
  auto config = checked_patch_text(draft.document.print());
  // The document is done with: its nodes go before the old text is copied into the plan.
  draft.document = toml::Document();
  if (!config) return fail(config.error());
  WritePlan writes;
  writes.push_back(PlannedWrite{std::move(*catalog), texts.catalog, EntryKind::CodexCatalog});
  // The provider table carries the key as experimental_bearer_token.
  writes.push_back(PlannedWrite{std::move(*config), texts.config, EntryKind::CodexConfig, true});
  return writes;
}

}  // namespace

Result<WritePlan> plan_codex_texts(const ClientLocations& locations, const gateway::SelectionPlan& plan,
                                   const CodexTexts& texts) {
  auto draft = draft_codex_config(locations, plan, texts.config);
  if (!draft) return fail(draft.error());
  return finish_codex_plan(std::move(*draft), locations, texts);
}

Result<WritePlan> plan_codex_files(platform::FileSystem& files, const ClientLocations& locations,
                                   const gateway::SelectionPlan& plan) {
  CodexTexts texts;
  auto config = read_config_text(files, entry_file_path(locations, EntryKind::CodexConfig));
  if (!config) return fail(config.error());
  texts.config = std::move(*config);
  auto draft = draft_codex_config(locations, plan, texts.config);
  if (!draft) return fail(draft.error());
  if (auto read = read_catalog_texts(files, locations, texts); !read) return fail(read.error());
  return finish_codex_plan(std::move(*draft), locations, texts);
}

Status check_codex_catalog(platform::FileSystem& files, const ClientLocations& locations,
                           const gateway::SelectionPlan& plan, const formats::toml::Document& config) {
  auto catalog = parse_plan_catalog(plan);
  if (!catalog) return fail(catalog.error());
  CodexTexts texts;
  if (auto read = read_catalog_texts(files, locations, texts); !read) return read;
  const bool earlier =
      earlier_catalog_applies(config, path_text(entry_file_path(locations, EntryKind::CodexCatalog)), plan);
  auto merged = merge_catalog(std::move(*catalog), earlier, texts);
  if (!merged) return fail(merged.error());
  return {};
}

}  // namespace quillmark::store
