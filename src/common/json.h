// The one JSON value type of the program: objects keep their keys in insertion order.
#pragma once

#include <nlohmann/json.hpp>

namespace quillmark {

using Json = nlohmann::ordered_json;

}  // namespace quillmark
