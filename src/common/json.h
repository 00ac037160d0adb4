// The one JSON value type of the program: objects keep their keys in insertion order.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace quillmark {

using Json = nlohmann::ordered_json;

// The value, or null when there is none.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace quillmark
