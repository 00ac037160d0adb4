// Plans Codex's two files for an import: the model catalogue "quillmark-models.json" and config.toml, which
// registers the station as the provider "quillmark", points "model_catalog_json" at the catalogue and drops
// the settings that would route Codex elsewhere or that the default model cannot honour.
#pragma once

#include <optional>
#include <string>

#include "common/locations.h"
#include "common/result.h"
#include "formats/toml/toml_document.h"
#include "gateway/selection_plan.h"
#include "platform/file_system.h"
#include "store/write_plan.h"

namespace quillmark::store {

// The texts planning reads, each none when its file does not exist. The cache is Codex's own
// models_cache.json; an unreadable one counts as none.
struct CodexTexts {
  std::optional<std::string> config;
  std::optional<std::string> catalog;
  std::optional<std::string> cache;
};

// The catalogue first, config.toml second; or the first sentence. Reads config.toml, the catalogue file and
// Codex's model cache in the effective Codex directory; writes nothing.
Result<WritePlan> plan_codex_files(platform::FileSystem& files, const ClientLocations& locations,
                                   const gateway::SelectionPlan& plan);

// The same from texts already read; the locations only name the files.
Result<WritePlan> plan_codex_texts(const ClientLocations& locations, const gateway::SelectionPlan& plan,
                                   const CodexTexts& texts);

// The catalogue checks of the planning on their own, for a preview: the plan's catalogue merged with the
// catalogue file and Codex's model cache as the planning would merge them, `config` being config.toml as it
// reads now. Reads those two files; writes nothing.
Status check_codex_catalog(platform::FileSystem& files, const ClientLocations& locations,
                           const gateway::SelectionPlan& plan, const formats::toml::Document& config);

}  // namespace quillmark::store
