// Reading the station's model-list answer: which model ids the key may use, and their display names.
// Both readers skip what they cannot use; neither fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.h"
#include "gateway/model_info.h"

namespace quillmark::gateway {

inline constexpr std::size_t kMaxModelIdBytes = 200;

// The answer's item list: its "data" member when that key exists, else its "models" member; nothing when
// the answer is not an object, has neither key, or the chosen member is not an array.
const Json* model_items(const Json& answer);

// Positions by model id, looked up by a view without copying it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using ItemPositions = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

// Where the first item naming each of a set of ids stands in each of the answer's two lists. Built once
// when a discovery is stored, so that a selection check never walks a list the station made long.
struct ModelListIndex {
  ItemPositions data;
  ItemPositions models;

  // The item naming `id` in `list` ("data" or "models") of `answer`, the answer this index was built on.
  const Json* find(const Json& answer, std::string_view list, std::string_view id) const;

  bool operator==(const ModelListIndex&) const = default;
};

ModelListIndex index_model_list(const Json& answer, const std::vector<std::string>& ids);

// The usable model ids in answer order, trimmed and without repeats; at most the first 5,000 items are
// looked at.
std::vector<std::string> extract_model_ids(const Json& answer);

// The display name the first item with this id gives, else the id itself.
std::string model_display_name(std::string_view id, const Json* items);

// What a discovery keeps of the answer: the ids as extract_model_ids finds them, their ModelInfo as
// model_infos makes them, and the index of both lists as index_model_list builds it for those ids; read
// in one walk over the answer's item list (and one over its other list, which only the index needs).
struct ModelListReading {
  std::vector<std::string> ids;
  std::vector<ModelInfo> models;
  ModelListIndex index;
};

ModelListReading read_model_list(const Json& answer);

// One ModelInfo per id, named as model_display_name names it, found in one pass over the items (looking
// each id up on its own would take quadratic time on a list at the size limit).
std::vector<ModelInfo> model_infos(const std::vector<std::string>& ids, const Json* items);

}  // namespace quillmark::gateway
