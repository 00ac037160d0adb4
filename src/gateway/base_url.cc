#include "gateway/base_url.h"

#include "common/utf8.h"
#include "formats/url/url.h"
#include "gateway/loopback.h"

namespace quillmark::gateway {

namespace {

namespace url = formats::url;

// The sentences that refuse a base URL.
constexpr std::string_view kBaseUrlFormatSentence = "API 地址格式不正确，请填写完整的 https:// 地址。";
constexpr std::string_view kBaseUrlSchemeSentence = "API 地址需要使用 HTTPS；本机调试地址可以使用 HTTP。";
constexpr std::string_view kBaseUrlPartsSentence = "API 地址不能包含账号、密码、查询参数或锚点。";
constexpr std::string_view kBaseUrlEndpointSentence =
    "请填写 API 基础地址，不要包含 /responses 或 /messages 等接口路径。";

// Paths that name an endpoint rather than the API's base.
bool ends_with_endpoint(std::string_view path) {
  return path.ends_with("/responses") || path.ends_with("/messages") || path.ends_with("/chat/completions");
}

void remove_trailing_slashes(std::string& text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
}

}  // namespace

Result<std::string> normalize_base_url(std::string_view input) {
  auto parsed = url::parse_url(trim_unicode_white_space(input));
  if (!parsed) return fail(std::string(kBaseUrlFormatSentence));
  url::Url& address = *parsed;

  const bool local = address.host && is_local_station_host(*address.host);
  if (address.scheme != "https" && !(address.scheme == "http" && local))
    return fail(std::string(kBaseUrlSchemeSentence));

  if (!address.host || !address.username.empty() || !address.password.empty() || address.query ||
      address.fragment)
    return fail(std::string(kBaseUrlPartsSentence));

  std::string path = address.path;
  remove_trailing_slashes(path);
  if (ends_with_endpoint(path)) return fail(std::string(kBaseUrlEndpointSentence));
  if (path.ends_with("/v1")) path.resize(path.size() - 3);

  // http and https always have a hierarchical path, so the text is the path as serialised; an empty
  // one is the root path.
  address.path = path.empty() ? "/" : std::move(path);
  std::string text = url::serialize_url(address);
  remove_trailing_slashes(text);
  return text;
}

}  // namespace quillmark::gateway
