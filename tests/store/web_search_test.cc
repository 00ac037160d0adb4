/*
 * Checks which web_search mode results from the user's option and the parsed TOML of an existing
 * config, or that the config is refused.
 */
#include "store/web_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/toml/toml_reader.h"

namespace quillmark::store {
namespace {

struct Case {
  const char* config;
  WebSearchMode option;
  std::optional<std::string> written;  // nothing: refused
};

TEST(EffectiveWebSearch, ChosenModeWinsAndPreserveKeepsOnlyTheThreeWords) {
  // Under Preserve a missing key gives disabled, and a key of the root table must hold one of the
  // three words exactly. The key inside [tools] is another key, so it counts as missing; a
  // [web_search] table is the root key with a wrong type. With a chosen mode the old value does
  // not matter: true with Live gives live.
  const Case cases[] = {
      {"", WebSearchMode::Preserve, "disabled"},
      {"web_search = \"live\"\n", WebSearchMode::Preserve, "live"},
      {"web_search = 'cached'\n", WebSearchMode::Preserve, "cached"},
      {"web_search = \"disabled\"  # off\n", WebSearchMode::Preserve, "disabled"},
      {"web_search = \"LIVE\"\n", WebSearchMode::Preserve, std::nullopt},
      {"web_search = \" live\"\n", WebSearchMode::Preserve, std::nullopt},
      {"web_search = true\n", WebSearchMode::Preserve, std::nullopt},
      {"web_search = 1\n", WebSearchMode::Preserve, std::nullopt},
      {"[web_search]\nmode = \"live\"\n", WebSearchMode::Preserve, std::nullopt},
      {"[tools]\nweb_search = \"live\"\n", WebSearchMode::Preserve, "disabled"},
      {"web_search = true\n", WebSearchMode::Live, "live"},
      {"web_search = \"live\"\n", WebSearchMode::Disabled, "disabled"},
      {"", WebSearchMode::Cached, "cached"},
  };
  for (const Case& c : cases) {
    auto document = formats::toml::parse_toml(c.config);
    // The refused configs are still valid TOML, so the refusal comes from effective_web_search and
    // not from the parser.
    ASSERT_TRUE(document.has_value()) << c.config;
    auto got = effective_web_search(c.option, *document);
    if (c.written) {
      ASSERT_TRUE(got.has_value()) << c.config;
      EXPECT_EQ(*got, *c.written) << c.config;
    } else {
      ASSERT_FALSE(got.has_value()) << c.config;
      EXPECT_EQ(got.error(), "原 web_search 配置无效，请选择关闭、缓存或实时搜索后重新导入。");
    }
  }
}

}  // namespace
}  // namespace quillmark::store
