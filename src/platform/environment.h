// The process environment and the user's folders, as the program asks for them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::platform {

class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's value as the operating system holds it, or nothing when it is unset.
  virtual std::optional<std::string> variable(std::string_view name) const = 0;

  // Every variable as name and value, in the order the operating system holds them.
  virtual std::vector<std::pair<std::string, std::string>> all_variables() const = 0;

  // The current user's profile folder, or nothing when it cannot be found.
  virtual std::optional<std::filesystem::path> profile_folder() const = 0;

  // The real environment of this process.
  static const Environment& process();
};

}  // namespace quillmark::platform
