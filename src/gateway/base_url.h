// The rules for a station's base URL.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmark::gateway {

// The sentences that refuse a base URL.
inline constexpr std::string_view kBaseUrlFormatSentence = "API 地址格式不正确，请填写完整的 https:// 地址。";
inline constexpr std::string_view kBaseUrlSchemeSentence =
    "API 地址需要使用 HTTPS；本机调试地址可以使用 HTTP。";
inline constexpr std::string_view kBaseUrlPartsSentence = "API 地址不能包含账号、密码、查询参数或锚点。";
inline constexpr std::string_view kBaseUrlEndpointSentence =
    "请填写 API 基础地址，不要包含 /responses 或 /messages 等接口路径。";

// The base URL as the program uses it, or the sentence that refuses the input: trimmed, parsed as an
// absolute URL, https (or http to this machine's loopback names only), without credentials, query or
// fragment, not ending in an endpoint path, with one final "/v1" and every final "/" removed.
Result<std::string> normalize_base_url(std::string_view input);

}  // namespace quillmark::gateway
