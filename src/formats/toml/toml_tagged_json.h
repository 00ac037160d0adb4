// A document's meaning as tagged JSON: tables are objects, arrays are arrays, and every other value is
// {"type": T, "value": V} with V a string (the common exchange form of TOML test suites).
#pragma once

#include "common/json.h"
#include "formats/toml/toml_document.h"

namespace quillmark::formats::toml {

Json to_tagged_json(const Table& table);
Json to_tagged_json(const ValueNode& value);

}  // namespace quillmark::formats::toml
