/*
 * Takes a pasted key through trimming and checks to a clean copy; each broken rule gives the same
 * sentence, which never quotes the key.
 */
#include "app/api_key.h"

#include "common/utf8.h"

namespace quillmark::app {

namespace {

constexpr std::size_t kMaxApiKeyBytes = 4096;
constexpr const char* kBadApiKey = "请粘贴完整的 API 密钥，密钥中不能包含空格或换行。";

}  // namespace

Result<std::string> check_api_key(std::string_view pasted) {
  if (!is_valid_utf8(pasted)) return fail(kBadApiKey);
  const std::string_view key = trim_unicode_white_space(pasted);
  // Counted in bytes after trimming, so padding around the key is free.
  if (key.empty() || key.size() > kMaxApiKeyBytes) return fail(kBadApiKey);
  for (std::size_t i = 0; i < key.size();) {
    // Moves `i` past the character it reads.
    const char32_t c = next_scalar(key, i);
    if (is_unicode_white_space(c) || is_control_character(c)) return fail(kBadApiKey);
  }
  return std::string(key);
}

}  // namespace quillmark::app
