#include "gateway/switch_value.h"

#include <string>

#include "common/text.h"
#include "common/utf8.h"

namespace quillmark::gateway {

bool is_truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 1;
  if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
  if (!value.is_string()) return false;
  // Lowering only ASCII letters is enough: no other character lowers to one of the ASCII words.
  const std::string word = ascii_lowercase(value.get<std::string>());
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

bool is_env_var_truthy(const platform::Environment& environment, std::string_view name) {
  auto value = environment.variable(name);
  if (!value || !is_valid_utf8(*value)) return false;
  return is_truthy(Json(*value));
}

}  // namespace quillmark::gateway
