#include "store/writer_common.h"

#include "common/utf8.h"

namespace quillmark::store {

namespace {

constexpr const char* kNotUtf8Output = "配置编码错误。";

}  // namespace

Result<std::string> checked_patch_text(std::expected<std::string, patch::PatchError> patched) {
  auto text = patch::patch_error_text(std::move(patched));
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail(kNotUtf8Output);
  return text;
}

}  // namespace quillmark::store
