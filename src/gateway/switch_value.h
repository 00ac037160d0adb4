// Whether a setting written as a switch is on, the way the clients themselves read such settings.
#pragma once

#include <string_view>

#include "common/json.h"
#include "platform/environment.h"

namespace quillmark::gateway {

// JSON true; an integer equal to 1 (1.0 is not); a string whose lower-case form is exactly "1", "on",
// "yes" or "true", not trimmed. Everything else, null included, is off.
bool is_truthy(const Json& value);

// is_truthy of the variable's value as a JSON string; off when it is unset or not valid UTF-8.
bool is_env_var_truthy(const platform::Environment& environment, std::string_view name);

}  // namespace quillmark::gateway
