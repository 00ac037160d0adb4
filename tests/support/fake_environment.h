// An environment made of a table, for tests.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace quillmark::testing {

class FakeEnvironment final : public platform::Environment {
 public:
  std::map<std::string, std::string> variables;
  std::optional<std::filesystem::path> profile;

  std::optional<std::string> variable(std::string_view name) const override {
    // The map compares std::string keys, so the name is copied for the lookup. Case matters, and a
    // variable set to an empty text is found, unlike one that is not set.
    auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string, std::string>> all_variables() const override {
    // The map yields the pairs sorted by name.
    return {variables.begin(), variables.end()};
  }
  std::optional<std::filesystem::path> profile_folder() const override { return profile; }
};

}  // namespace quillmark::testing
