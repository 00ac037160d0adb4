/*
 * Supplies a policy source without keys, so policy_manages_inference skips both hives and returns
 * false.
 */
#include "platform/policy_source.h"

namespace quillmark::platform {

namespace {

class NoPolicySource final : public PolicySource {
 public:
  std::optional<std::vector<PolicyValue>> values(PolicyHive, std::string_view) const override {
    return std::nullopt;
  }
};

}  // namespace

const PolicySource& PolicySource::system() {
  // Static, because Platform keeps the reference returned here.
  static const NoPolicySource source;
  return source;
}

}  // namespace quillmark::platform
