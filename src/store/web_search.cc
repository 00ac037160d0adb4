/*
 * Turns the chosen mode into the word to write for `web_search`, reading the parsed config only
 * when the mode is Preserve.
 */
#include "store/web_search.h"

#include <string_view>

#include "formats/toml/toml_value.h"

namespace quillmark::store {

namespace {

constexpr const char* kInvalidWebSearch = "原 web_search 配置无效，请选择关闭、缓存或实时搜索后重新导入。";

}  // namespace

Result<std::string> effective_web_search(WebSearchMode option, const formats::toml::Document& config) {
  if (option != WebSearchMode::Preserve) return std::string(web_search_mode_name(option));
  const formats::toml::Entry* entry = config.root().find("web_search");
  if (entry == nullptr) return std::string("disabled");
  const formats::toml::ValueNode* value = entry->node.value();
  // An entry that carries no value node is refused like a non-string one, not counted as absent.
  if (value == nullptr || value->type != formats::toml::ValueType::String) return fail(kInvalidWebSearch);
  std::string word = formats::toml::decode_string(value->raw);
  // Case counts: "Live" is refused.
  if (word == "disabled" || word == "cached" || word == "live") return word;
  return fail(kInvalidWebSearch);
}

}  // namespace quillmark::store
