// Organisation policy values, as the system's registry holds them under a policy key. The program only ever
// asks which values a key holds and of what type; it never reads a value's data.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::platform {

enum class PolicyHive { LocalMachine, CurrentUser };

// The registry's value types; kOther stands for every type the program does not look at.
enum class PolicyValueType { String, ExpandString, Dword, Other };

struct PolicyValue {
  std::string name;  // as stored, compared by callers as they need
  PolicyValueType type = PolicyValueType::Other;
  bool readable = true;  // false when enumerating this value failed
};

class PolicySource {
 public:
  virtual ~PolicySource() = default;

  // The values of `key` (backslash-separated, under `hive`) in the order the system enumerates them, or
  // nothing when the key cannot be opened for reading.
  virtual std::optional<std::vector<PolicyValue>> values(PolicyHive hive, std::string_view key) const = 0;

  // The system's own policy values. This platform keeps none, so every key answers that it cannot be
  // opened, exactly as on a machine where no organisation set a policy.
  static const PolicySource& system();
};

}  // namespace quillmark::platform
