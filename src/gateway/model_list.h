// Reading the station's model-list answer: which model ids the key may use, and their display names.
// Both readers skip what they cannot use; neither fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "gateway/model_info.h"

namespace quillmark::gateway {

inline constexpr std::size_t kMaxModelItems = 5000;
inline constexpr std::size_t kMaxModelIdBytes = 200;
inline constexpr std::size_t kMaxDisplayNameBytes = 200;

// The answer's item list: its "data" member when that key exists, else its "models" member; nothing when
// the answer is not an object, has neither key, or the chosen member is not an array.
const Json* model_items(const Json& answer);

// The usable model ids in answer order, trimmed and without repeats; at most the first 5,000 items are
// looked at.
std::vector<std::string> extract_model_ids(const Json& answer);

// The display name the first item with this id gives, else the id itself.
std::string model_display_name(std::string_view id, const Json* items);

// One ModelInfo per id, named as model_display_name names it, found in one pass over the items (looking
// each id up on its own would take quadratic time on a list at the size limit).
std::vector<ModelInfo> model_infos(const std::vector<std::string>& ids, const Json* items);

}  // namespace quillmark::gateway
