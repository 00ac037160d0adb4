#include "gateway/model_list.h"

#include <unordered_map>
#include <unordered_set>

#include "common/utf8.h"

namespace quillmark::gateway {

namespace {

constexpr std::size_t kMaxModelItems = 5000;
constexpr std::size_t kMaxDisplayNameBytes = 200;
constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);

// The text an item names its model with: "id", or "slug" only when there is no "id" key at all. A key
// that holds anything but text disqualifies the item; "slug" is not a fallback for a bad "id".
const std::string* item_model_text(const Json& item) {
  if (!item.is_object()) return nullptr;
  auto found = item.find("id");
  if (found == item.end()) found = item.find("slug");
  if (found == item.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

bool is_usable_text(std::string_view text, std::size_t max_bytes) {
  return !text.empty() && text.size() <= max_bytes && !has_control_character(text);
}

// The answer's member `key` when the answer is an object and that member an array, else nothing.
const Json* model_list_array(const Json& answer, std::string_view key) {
  if (!answer.is_object()) return nullptr;
  auto found = answer.find(key);
  if (found == answer.end() || !found->is_array()) return nullptr;
  return &*found;
}

}  // namespace

const Json* model_items(const Json& answer) {
  if (!answer.is_object()) return nullptr;
  return model_list_array(answer, answer.contains("data") ? "data" : "models");
}

namespace {

// Calls `take(id, item, position)` for each usable id of the item list, in order and without repeats, with
// the id's first item (the one its name comes from); at most the first 5,000 items are looked at.
template <typename Take>
void for_each_model_id(const Json& items, Take take) {
  std::unordered_set<std::string_view> seen;
  std::size_t position = 0;
  for (const Json& item : items) {
    // Skipped items count too, so a huge answer of junk is never read past the cap.
    if (position == kMaxModelItems) break;
    const std::size_t here = position++;
    const std::string* text = item_model_text(item);
    if (text == nullptr) continue;
    const std::string_view id = trim_unicode_white_space(*text);
    if (!is_usable_text(id, kMaxModelIdBytes) || seen.contains(id)) continue;
    seen.insert(id);  // views into the answer, which outlives this loop
    take(id, item, here);
  }
}

}  // namespace

std::vector<std::string> extract_model_ids(const Json& answer) {
  std::vector<std::string> ids;
  if (const Json* items = model_items(answer)) {
    for_each_model_id(*items, [&](std::string_view id, const Json&, std::size_t) { ids.emplace_back(id); });
  }
  return ids;
}

namespace {

// The name the matching item gives: "display_name", or "name" only when there is no "display_name" key;
// a value that is not usable text gives the id, without trying "name".
std::string name_from_item(const Json& item, std::string_view id) {
  auto name = item.find("display_name");
  if (name == item.end()) name = item.find("name");
  if (name != item.end() && name->is_string() &&
      is_usable_text(name->get_ref<const std::string&>(), kMaxDisplayNameBytes)) {
    return name->get<std::string>();
  }
  return std::string(id);
}

// For each of `ids`, the position in `items` of the first item whose "id" (or "slug" when it has no "id"
// key) is text equal to it once trimmed, or kNoItem; found in one pass over the items, so that looking
// up many ids in a long list stays linear.
ItemPositions first_item_positions(const std::vector<std::string>& ids, const Json* items) {
  ItemPositions first;
  first.reserve(ids.size());
  for (const std::string& id : ids) first.emplace(id, kNoItem);
  if (items == nullptr) return first;
  std::size_t missing = first.size();
  for (std::size_t position = 0; position < items->size() && missing > 0; ++position) {
    const std::string* text = item_model_text((*items)[position]);
    if (text == nullptr) continue;
    auto wanted = first.find(trim_unicode_white_space(*text));
    if (wanted != first.end() && wanted->second == kNoItem) {
      wanted->second = position;
      --missing;
    }
  }
  return first;
}

}  // namespace

std::string model_display_name(std::string_view id, const Json* items) {
  if (items == nullptr) return std::string(id);
  for (const Json& item : *items) {
    const std::string* text = item_model_text(item);
    // The first matching item decides, even when it offers no usable name.
    if (text != nullptr && trim_unicode_white_space(*text) == id) return name_from_item(item, id);
  }
  return std::string(id);
}

const Json* ModelListIndex::find(const Json& answer, std::string_view list, std::string_view id) const {
  const auto& positions = list == "data" ? data : models;
  auto found = positions.find(id);
  const Json* items = model_list_array(answer, list);
  if (found == positions.end() || found->second == kNoItem || items == nullptr ||
      found->second >= items->size()) {
    return nullptr;
  }
  return &(*items)[found->second];
}

ModelListIndex index_model_list(const Json& answer, const std::vector<std::string>& ids) {
  return {first_item_positions(ids, model_list_array(answer, "data")),
          first_item_positions(ids, model_list_array(answer, "models"))};
}

ModelListReading read_model_list(const Json& answer) {
  ModelListReading reading;
  const Json* items = model_items(answer);
  if (items == nullptr) return reading;
  const bool from_data = answer.contains("data");
  ItemPositions& positions = from_data ? reading.index.data : reading.index.models;
  for_each_model_id(*items, [&](std::string_view id, const Json& item, std::size_t position) {
    reading.ids.emplace_back(id);
    reading.models.push_back({std::string(id), name_from_item(item, id)});
    positions.emplace(id, position);
  });
  // An id's first item in the list it was read from is the item it was read from: only the other list is
  // still to be walked.
  (from_data ? reading.index.models : reading.index.data) =
      first_item_positions(reading.ids, model_list_array(answer, from_data ? "models" : "data"));
  return reading;
}

std::vector<ModelInfo> model_infos(const std::vector<std::string>& ids, const Json* items) {
  const auto first_item = first_item_positions(ids, items);
  std::vector<ModelInfo> models;
  models.reserve(ids.size());
  for (const std::string& id : ids) {
    const std::size_t position = first_item.at(id);
    models.push_back({id, position != kNoItem ? name_from_item((*items)[position], id) : id});
  }
  return models;
}

}  // namespace quillmark::gateway
