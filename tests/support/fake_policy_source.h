// Policy values held in a table, for tests: a key that the table does not hold cannot be opened.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/policy_source.h"

namespace quillmark::testing {

class PolicyTable final : public platform::PolicySource {
 public:
  // The values of each (hive, key) that exists, in enumeration order.
  std::map<std::pair<platform::PolicyHive, std::string>, std::vector<platform::PolicyValue>> keys;

  std::optional<std::vector<platform::PolicyValue>> values(platform::PolicyHive hive,
                                                           std::string_view key) const override {
    auto it = keys.find({hive, std::string(key)});
    if (it == keys.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace quillmark::testing
