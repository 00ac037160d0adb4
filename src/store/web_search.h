// The web-search setting that a Codex import writes, shared by the preview and the Codex writer.
#pragma once

#include <string>

#include "common/client.h"
#include "common/result.h"
#include "formats/toml/toml_document.h"

namespace quillmark::store {

inline constexpr const char* kInvalidWebSearch =
    "原 web_search 配置无效，请选择关闭、缓存或实时搜索后重新导入。";

// The value for the root `web_search` of config.toml: the chosen mode's word; with "preserve", the word the
// file already holds ("disabled" when it holds none), or the sentence when what it holds is not one of the
// three words exactly.
Result<std::string> effective_web_search(WebSearchMode option, const formats::toml::Document& config);

}  // namespace quillmark::store
