#include "gateway/catalog_merge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gateway/codex_catalog.h"
#include "gateway/golden_file.h"

namespace quillmark::gateway {
namespace {

using testing::read_golden;
using testing::read_golden_catalog;

constexpr const char* kAboveMaximum = "模型的上下文容量超过最大容量，配置尚未写入。";

Json parse(std::string_view text) {
  return testing::parse_json_text(text);
}

TEST(CatalogMerge, GoldenHandEditsCacheAndStationDeclarations) {
  auto merged =
      merge_model_catalog(read_golden("merge_edits_new.json"), read_golden("merge_edits_earlier.json"),
                          read_golden("merge_edits_cache.json"));
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(*merged, read_golden_catalog("merge_edits_expected.json"));
}

TEST(CatalogMerge, GoldenLegacyGeneratedValues) {
  auto merged = merge_model_catalog(read_golden("merge_legacy_new.json"),
                                    read_golden("merge_legacy_earlier.json"), std::nullopt);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(*merged, read_golden_catalog("merge_legacy_expected.json"));
}

// A built catalogue for `id`, completed by the merge with the given earlier file and cache.
Result<Json> merge_for(const std::string& id, std::string_view item, std::optional<std::string> earlier,
                       std::optional<std::string> cache) {
  Json list = parse(R"({"data":[]})");
  if (!item.empty()) list["data"].push_back(parse(item));
  auto built = build_model_catalog(list, {id});
  if (!built) return fail(built.error());
  auto merged = merge_model_catalog(*built, earlier, cache);
  if (!merged) return fail(merged.error());
  return parse(*merged);
}

std::string missing_size(const std::string& slug) {
  return "模型 " + slug +
         " 未提供上下文容量。请让中转站在模型目录中提供 "
         "context_window，或取消勾选该模型后重试；尚未修改客户端配置。";
}

TEST(CatalogMerge, MissingContextSizeIsRefusedWithTheModelNamed) {
  const std::optional<std::string> caches[] = {
      std::nullopt,
      R"({"models":[{"slug":"other","context_window":128000}]})",
      R"({"models":[{"slug":"house-coder","context_window":0}]})",  // fails the check: passed over
      R"({"models":[{"slug":"house-coder","context_window":"128k"}]})",
      R"({"models":{"slug":"house-coder","context_window":128000}})",
      "not json",
  };
  for (const auto& cache : caches) {
    SCOPED_TRACE(cache.value_or("no cache"));
    auto merged = merge_for("house-coder", R"({"id":"house-coder"})", std::nullopt, cache);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), missing_size("house-coder"));
  }
}

// Every model left without a context size is named in the one refusal, in the catalogue's order, so that
// one round of unticking settles them; a fault of another kind is answered when it comes before them.
TEST(CatalogMerge, EveryModelWithoutAContextSizeIsNamedAtOnce) {
  const Json list = parse(R"({"data":[{"id":"qwen-a"},{"id":"sized","context_window":1000},{"id":"qwen-b"},
    {"id":"qwen-c"}]})");
  struct Case {
    std::vector<std::string> ids;
    std::optional<std::string> cache;
    std::string sentence;
  };
  const Case cases[] = {
      {{"qwen-a", "qwen-b"}, std::nullopt, missing_size("qwen-a、qwen-b")},
      {{"qwen-b", "sized", "qwen-c", "qwen-a"}, std::nullopt, missing_size("qwen-b、qwen-c、qwen-a")},
      {{"qwen-a", "qwen-b", "qwen-c"},
       R"({"models":[{"slug":"qwen-b","context_window":64000}]})",
       missing_size("qwen-a、qwen-c")},
      {{"qwen-a"}, std::nullopt, missing_size("qwen-a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    auto built = build_model_catalog(list, c.ids);
    ASSERT_TRUE(built.has_value()) << built.error();
    auto merged = merge_model_catalog(*built, std::nullopt, c.cache);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), c.sentence);
  }

  // A hand-made size above the maximum in the earlier file is a fault of the entry itself: before the
  // unsized models it is the answer, after them they are.
  auto built = build_model_catalog(list, {"gpt-5.3-codex", "qwen-a"});
  ASSERT_TRUE(built.has_value()) << built.error();
  const std::string earlier =
      R"({"models":[{"slug":"gpt-5.3-codex","context_window":300000,"max_context_window":272000}]})";
  EXPECT_EQ(merge_model_catalog(*built, earlier, std::nullopt).error(), kAboveMaximum);
  built = build_model_catalog(list, {"qwen-a", "gpt-5.3-codex", "qwen-b"});
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(merge_model_catalog(*built, earlier, std::nullopt).error(), missing_size("qwen-a、qwen-b"));
}

TEST(CatalogMerge, CacheSizesOnlyForModelsWithoutAny) {
  auto merged = merge_for("house-coder", "", std::nullopt,
                          R"({"models":[{"slug":"house-coder","context_window":128000}]})");
  ASSERT_TRUE(merged.has_value()) << merged.error();
  const Json& entry = (*merged)["models"][0];
  EXPECT_EQ(entry["context_window"], 128000);
  EXPECT_EQ(entry["max_context_window"], nullptr);
  EXPECT_EQ(entry["auto_compact_token_limit"], nullptr);
  EXPECT_EQ(entry["effective_context_window_percent"], 95);
  EXPECT_EQ((*merged)["_quillmark"]["generated_context"]["house-coder"],
            parse(R"({"context_window":128000,"max_context_window":null,"auto_compact_token_limit":null,
                      "effective_context_window_percent":95})"));

  // A bundled model keeps the table's sizes whatever the cache says.
  auto bundled =
      merge_for("gpt-5.4", "", std::nullopt, R"({"models":[{"slug":"gpt-5.4","context_window":64000}]})");
  ASSERT_TRUE(bundled.has_value()) << bundled.error();
  EXPECT_EQ((*bundled)["models"][0]["context_window"], 272000);

  // Fields the station declared stay the station's even when it sized neither window.
  auto declared =
      merge_for("house-coder", R"({"id":"house-coder","effective_context_window_percent":80})", std::nullopt,
                R"({"models":[{"slug":"house-coder","max_context_window":64000,
                                "effective_context_window_percent":70}]})");
  ASSERT_TRUE(declared.has_value()) << declared.error();
  EXPECT_EQ((*declared)["models"][0]["max_context_window"], 64000);
  EXPECT_EQ((*declared)["models"][0]["effective_context_window_percent"], 80);
}

TEST(CatalogMerge, StationDeclarationWinsOverHandEdit) {
  const std::string earlier =
      R"({"models":[{"slug":"gpt-5.4","context_window":200000,"max_context_window":1000000}],
    "_quillmark":{"generated_context":{"gpt-5.4":{"context_window":272000,"max_context_window":1000000,
    "auto_compact_token_limit":null,"effective_context_window_percent":95}}}})";
  auto kept = merge_for("gpt-5.4", "", earlier, std::nullopt);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ((*kept)["models"][0]["context_window"], 200000);
  EXPECT_EQ((*kept)["_quillmark"]["generated_context"]["gpt-5.4"]["context_window"], 272000);

  auto station = merge_for("gpt-5.4", R"({"id":"gpt-5.4","context_window":300000})", earlier, std::nullopt);
  ASSERT_TRUE(station.has_value()) << station.error();
  EXPECT_EQ((*station)["models"][0]["context_window"], 300000);
}

TEST(CatalogMerge, DeclarationsFallBackToTheSource) {
  // Without a declared-fields list, a "gateway" source marks all four fields as the station's.
  const std::string fresh = R"({"models":[{"slug":"a","context_window":1000,"max_context_window":1000,
    "effective_context_window_percent":95}],
    "_quillmark":{"context_sources":{"a":"gateway"},"gateway_context_fields":{}}})";
  const std::string earlier = R"({"models":[{"slug":"a","context_window":500,"max_context_window":800}]})";
  auto merged = merge_model_catalog(fresh, earlier, std::nullopt);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(parse(*merged)["models"][0]["context_window"], 1000);

  const std::string unknown = R"({"models":[{"slug":"a","context_window":1000,"max_context_window":1000,
    "effective_context_window_percent":95}],
    "_quillmark":{"context_sources":{"a":"bundled"}}})";
  auto edited = merge_model_catalog(unknown, earlier, std::nullopt);
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(parse(*edited)["models"][0]["context_window"], 500);
  EXPECT_EQ(parse(*edited)["models"][0]["max_context_window"], 800);
}

TEST(CatalogMerge, Refusals) {
  const std::string good = R"({"models":[{"slug":"a","context_window":1000,"max_context_window":2000,
    "effective_context_window_percent":95}],"_quillmark":{}})";
  struct Case {
    const char* name;
    std::string fresh;
    std::optional<std::string> earlier;
    std::string sentence;
  };
  const Case cases[] = {
      {"new text not JSON", "{", std::nullopt, "模型目录不是有效 JSON，配置尚未写入。"},
      {"earlier text not JSON", good, "{\"models\":[],}", "现有模型目录不是有效 JSON，配置尚未写入。"},
      {"no models", R"({"_quillmark":{}})", std::nullopt, "模型目录缺少 models，配置尚未写入。"},
      {"models not an array", R"({"models":{}})", std::nullopt, "模型目录缺少 models，配置尚未写入。"},
      {"not an object", "[]", std::nullopt, "模型目录缺少 models，配置尚未写入。"},
      {"entry without slug", R"({"models":[{"context_window":1000}]})", std::nullopt, "模型目录缺少模型名。"},
      {"entry that is no object", R"({"models":["a"]})", std::nullopt, "模型目录缺少模型名。"},
      {"earlier window above the maximum", good,
       R"({"models":[{"slug":"a","context_window":3000,"max_context_window":2000}]})", kAboveMaximum},
      {"earlier percent of the wrong form", good,
       R"({"models":[{"slug":"a","effective_context_window_percent":0}]})",
       "模型的上下文容量或压缩参数格式不正确，配置尚未写入。"},
      {"model without sizes", R"({"models":[{"slug":"b","effective_context_window_percent":95}]})",
       std::nullopt, missing_size("b")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto merged = merge_model_catalog(c.fresh, c.earlier, std::nullopt);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error(), c.sentence);
  }
}

TEST(CatalogMerge, OwnRecordKeysInOrder) {
  auto merged = merge_model_catalog(
      R"({"models":[{"slug":"a","context_window":1000,"effective_context_window_percent":95}]})",
      std::nullopt, std::nullopt);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  const Json own = parse(*merged)["_quillmark"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : own.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "generated_context"}));
  EXPECT_EQ(own["schema_version"], 2);
  EXPECT_EQ(merged->back(), '}');
}

TEST(CatalogMerge, FindsEntries) {
  const Json catalog = parse(R"({"models":[1,{"slug":2},{"slug":"a","n":1},{"slug":"a","n":2}]})");
  ASSERT_NE(find_catalog_entry(catalog, "a"), nullptr);
  EXPECT_EQ((*find_catalog_entry(catalog, "a"))["n"], 1);
  EXPECT_EQ(find_catalog_entry(catalog, "b"), nullptr);
  EXPECT_EQ(find_catalog_entry(parse("[]"), "a"), nullptr);
}

// How the context fields of an entry are read, as seen in the generated record and in the values taken
// over from a hand-edited earlier file: a missing field is null, a missing percentage 95, and every value
// is taken as it stands (a bad one is then refused by the final check).
TEST(CatalogMerge, ContextFieldsAreReadAsTheyStand) {
  const std::string fresh = R"({"models":[{"slug":"a","context_window":1000,"max_context_window":2000,
    "effective_context_window_percent":90}],"_quillmark":{}})";
  auto merged = merge_model_catalog(
      fresh, R"({"models":[{"slug":"a","max_context_window":5000,"auto_compact_token_limit":7}]})",
      std::nullopt);
  ASSERT_TRUE(merged.has_value()) << merged.error();
  const Json completed = parse(*merged);
  EXPECT_EQ(completed["models"][0], parse(R"({"slug":"a","context_window":null,"max_context_window":5000,
                                              "effective_context_window_percent":95,
                                              "auto_compact_token_limit":7})"));
  EXPECT_EQ(completed["_quillmark"]["generated_context"]["a"],
            parse(R"({"context_window":1000,"max_context_window":2000,"auto_compact_token_limit":null,
                      "effective_context_window_percent":90})"));

  auto refused = merge_model_catalog(
      fresh, R"({"models":[{"slug":"a","max_context_window":5,"auto_compact_token_limit":"x"}]})",
      std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "模型的上下文容量或压缩参数格式不正确，配置尚未写入。");
}

}  // namespace
}  // namespace quillmark::gateway
