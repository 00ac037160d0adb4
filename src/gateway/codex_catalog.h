// The Codex model catalogue: one entry per ticked model, built from the embedded entry template, the
// embedded table of per-model defaults and the station's model-list answer, plus the program's own record
// of where each model's context sizes came from. Pure: nothing here reads a file.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "gateway/model_list.h"

namespace quillmark::gateway {

// The four context fields of an entry, always handled in this order.
inline constexpr std::array<std::string_view, 4> kContextFields = {
    "context_window", "max_context_window", "auto_compact_token_limit", "effective_context_window_percent"};

// The catalogue text for the ticked ids, in their order: {"models": [...], "_quillmark": {...}} with a
// two-space indent, line feeds and no final line break; or the first failing model's sentence.
Result<std::string> build_model_catalog(const Json& model_list,
                                        const std::vector<std::string>& selected_models);

// The same with the station's items found through `index`, built on `model_list` for (at least) the
// ticked ids: a catalogue is then built without walking the station's lists.
Result<std::string> build_model_catalog(const Json& model_list, const ModelListIndex& index,
                                        const std::vector<std::string>& selected_models);

// The form of an entry's four context fields and the order of the two sizes; with `require_context_size`,
// also that the entry has "context_window" or "max_context_window" as an integer. The build checks each
// entry with it, and the merge checks what it completed.
Status check_context_fields(const Json& entry, bool require_context_size);

// The refusal for models that end without a context size, naming each of them (in the order given) in one
// sentence.
std::string missing_context_size(const std::vector<std::string>& slugs);

}  // namespace quillmark::gateway
