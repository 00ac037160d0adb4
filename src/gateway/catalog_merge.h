// Completes a freshly built Codex catalogue before it is written: context sizes from Codex's own model
// cache where nothing else gave one, context values the user changed by hand in the earlier file, and
// the record of which values the program generated itself. Pure: the texts are read by the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace quillmark::gateway {

// The catalogue text to write. `earlier_text` is the catalogue an earlier import to the same station left;
// `cache_text` is Codex's models_cache.json (a text that is not JSON counts as no cache). Every model must
// end with a context size; the refusal names every model that has none.
Result<std::string> merge_model_catalog(std::string_view new_text,
                                        std::optional<std::string_view> earlier_text,
                                        std::optional<std::string_view> cache_text);

// The same for a new catalogue already parsed, for a caller that read it for its own checks first.
Result<std::string> merge_parsed_catalog(Json catalog, std::optional<std::string_view> earlier_text,
                                         std::optional<std::string_view> cache_text);

// The first object of the document's "models" array whose "slug" is text equal to `slug`, or null.
const Json* find_catalog_entry(const Json& catalog, std::string_view slug);

}  // namespace quillmark::gateway
