// Plans Codex's two files for an import: the model catalogue "quillmark-models.json" and config.toml, which
// registers the station as the provider "quillmark", points "model_catalog_json" at the catalogue and drops
// the settings that would route Codex elsewhere or that the default model cannot honour.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/locations.h"
#include "common/result.h"
#include "formats/toml/toml_document.h"
#include "gateway/selection_plan.h"
#include "patch/toml_patch.h"
#include "platform/file_system.h"
#include "store/write_plan.h"

namespace quillmark::store {

inline constexpr const char* kCustomProfileActive =
    "Codex 当前启用了自定义 profile，请先切回默认配置后再导入，避免配置被覆盖。";

// The texts planning reads, each none when its file does not exist. The cache is Codex's own
// models_cache.json; an unreadable one counts as none.
struct CodexTexts {
  std::optional<std::string> config;
  std::optional<std::string> catalog;
  std::optional<std::string> cache;
};

// What config.toml settles before the catalogue file is read: the parsed file, the edits so far, and
// whether the catalogue file on disk is an earlier import's for the same station.
struct CodexConfigDraft {
  formats::toml::Document document;
  patch::TomlPatchSet patch;
  bool earlier_catalog_applies = false;
};

// The catalogue first, config.toml second; or the first sentence. Reads config.toml, the catalogue file and
// Codex's model cache in the effective Codex directory; writes nothing.
Result<WritePlan> plan_codex_files(platform::FileSystem& files, const ClientLocations& locations,
                                   const gateway::SelectionPlan& plan);

// The same from texts already read; the locations only name the files.
Result<WritePlan> plan_codex_texts(const ClientLocations& locations, const gateway::SelectionPlan& plan,
                                   const CodexTexts& texts);

// config.toml parsed and checked, with every edit but `model_catalog_json`.
Result<CodexConfigDraft> draft_codex_config(const ClientLocations& locations,
                                            const gateway::SelectionPlan& plan,
                                            const std::optional<std::string>& config);

// The two writes from a draft and the texts of the catalogue file and the cache.
Result<WritePlan> finish_codex_plan(CodexConfigDraft draft, const ClientLocations& locations,
                                    const gateway::SelectionPlan& plan, const CodexTexts& texts);

// The provider table `model_providers.quillmark`.
formats::toml::Item codex_provider_table(const gateway::SelectionPlan& plan);

// True when some level is an object whose "effort" equals `effort` as JSON (same type, same value);
// false for none.
bool catalog_entry_has_effort(const std::optional<Json>& effort, const Json& levels);

}  // namespace quillmark::store
