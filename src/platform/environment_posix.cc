/*
 * Answers from the live process environment on each call, copying values out so that callers hold
 * no pointers into it. The profile folder comes from HOME or else from the user's password
 * database entry. One stateless object serves every caller.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/environment.h"

namespace quillmark::platform {

namespace {

class PosixEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    // The copy adds the terminating null that getenv needs and a string_view may lack.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::vector<std::pair<std::string, std::string>> all_variables() const override {
    std::vector<std::pair<std::string, std::string>> all;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      std::string_view text(*entry);
      // The first "=" splits: "A=b=c" gives "A" and "b=c".
      const auto equals = text.find('=');
      if (equals == std::string_view::npos) continue;
      all.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return all;
  }

  // HOME stands for the profile known folder; the password database answers when it is unset.
  std::optional<std::filesystem::path> profile_folder() const override {
    // An empty or relative HOME is passed over too.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      return std::filesystem::path(home);
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to give.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
  }
};

}  // namespace

const Environment& Environment::process() {
  static const PosixEnvironment environment;
  return environment;
}

}  // namespace quillmark::platform
