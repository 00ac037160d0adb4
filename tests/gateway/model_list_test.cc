#include "gateway/model_list.h"

#include <gtest/gtest.h>

#include "support/json_text.h"

namespace quillmark::gateway {
namespace {

Json parse(std::string_view text) {
  return testing::parse_json_text(text);
}

using Ids = std::vector<std::string>;

TEST(ModelList, ExtractsIdsByTheItemListRule) {
  struct Case {
    const char* answer;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {R"({"data":[{"id":"a"},{"id":"b"}]})", {"a", "b"}},
      {R"({"models":[{"slug":"s"},{"id":"i"}]})", {"s", "i"}},
      {R"({"data":[{"id":"d"}],"models":[{"id":"m"}]})", {"d"}},
      {R"({"data":{"id":"x"},"models":[{"id":"m"}]})", {}},
      {R"({"data":null,"models":[{"id":"m"}]})", {}},
      {R"({"models":"no"})", {}},
      {R"({"other":[{"id":"a"}]})", {}},
      {R"([{"id":"a"}])", {}},
      {R"("a")", {}},
      {"null", {}},
      // "slug" is read only when there is no "id" key at all.
      {R"({"data":[{"id":null,"slug":"s"},{"id":7,"slug":"t"},{"slug":"u"},{"name":"x"},3,"v",null,[]]})",
       {"u"}},
      {R"({"data":[{"id":"  m  "},{"id":"m"},{"id":"\tm\u3000"},{"id":"n"}]})", {"m", "n"}},
      {R"({"data":[{"id":""},{"id":"   "},{"id":"a\tb"},{"id":"c\u0085d"},{"id":"e\u007f"},{"id":"ok"}]})",
       {"ok"}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_model_ids(parse(c.answer)), c.expected) << c.answer;
}

TEST(ModelList, IdLengthCountsBytes) {
  const std::string exact = std::string(197, 'a') + "\u00e9" + "b";  // 200 bytes, 199 characters
  const std::string over = std::string(199, 'a') + "\u00e9";         // 201 bytes
  Json answer = {{"data", Json::array({{{"id", exact}}, {{"id", over}}, {{"id", std::string(201, 'z')}}})}};
  EXPECT_EQ(extract_model_ids(answer), Ids{exact});
}

TEST(ModelList, LooksAtTheFirstFiveThousandItemsOnly) {
  Json items = Json::array();
  for (int i = 0; i < 5000; ++i) items.push_back(i % 2 == 0 ? Json(42) : Json{{"id", ""}});
  for (int i = 0; i < 1000; ++i) items.push_back({{"id", "late-" + std::to_string(i)}});
  EXPECT_TRUE(extract_model_ids(Json{{"data", items}}).empty());

  items[4999] = {{"id", "last"}};
  EXPECT_EQ(extract_model_ids(Json{{"data", items}}), Ids{"last"});
}

TEST(ModelList, DisplayNames) {
  const Json answer = parse(R"({"data":[
    {"id":"plain"},
    {"id":"named","display_name":"  Named One  "},
    {"id":"fallback","name":"From Name"},
    {"id":"empty","display_name":"","name":"Good"},
    {"id":"typed","display_name":5,"name":"Good"},
    {"id":"nulled","display_name":null},
    {"id":"control","display_name":"a\nb"},
    {"id":" twice ","display_name":"First"},
    {"id":"twice","display_name":"Second"},
    {"id":"first-bad"},
    {"id":"first-bad","display_name":"Later"},
    {"slug":"sluggy","name":"Slug Name"},
    {"id":7,"slug":"hidden","name":"Never"}
  ]})");
  const Json* items = model_items(answer);
  ASSERT_NE(items, nullptr);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"plain", "plain"},         {"named", "  Named One  "}, {"fallback", "From Name"}, {"empty", "empty"},
      {"typed", "typed"},         {"nulled", "nulled"},       {"control", "control"},    {"twice", "First"},
      {"first-bad", "first-bad"}, {"sluggy", "Slug Name"},    {"hidden", "hidden"},      {"absent", "absent"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(model_display_name(id, items), name) << id;
  EXPECT_EQ(model_display_name("named", nullptr), "named");

  // The one-pass form names every id exactly as the one-by-one lookup does.
  std::vector<std::string> ids;
  for (const auto& [id, name] : cases) ids.push_back(id);
  const auto models = model_infos(ids, items);
  ASSERT_EQ(models.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(models[i], (ModelInfo{ids[i], cases[i].second})) << ids[i];
  EXPECT_EQ(model_infos({"a"}, nullptr), std::vector<ModelInfo>{(ModelInfo{"a", "a"})});

  Json long_name = {{"data", Json::array({{{"id", "x"}, {"display_name", std::string(201, 'n')}}})}};
  EXPECT_EQ(model_display_name("x", model_items(long_name)), "x");
  long_name["data"][0]["display_name"] = std::string(200, 'n');
  EXPECT_EQ(model_display_name("x", model_items(long_name)), std::string(200, 'n'));
}

// A discovery reads the answer in one walk; what it keeps must be what the separate readers give: the ids,
// each id's name from its first item, and where each id first stands in both lists.
TEST(ModelList, OneWalkReadsWhatTheSeparateReadersRead) {
  std::vector<std::string> answers = {
      R"({"data":[{"id":"a","display_name":"A"},{"id":" a ","display_name":"Later"},{"id":"b"}]})",
      // Both lists: the ids come from "data", the index also places them in "models".
      R"({"data":[{"id":"d"},{"id":"m","name":"M"}],"models":[{"slug":"x"},{"id":"m"},{"id":" d"},{"id":"d"}]})",
      // Only "models": the index has no "data" list to place them in.
      R"({"models":[{"slug":"s","name":"S"},{"id":7,"slug":"t"},{"id":"  s"},{"id":"u"}]})",
      R"({"data":{"id":"x"},"models":[{"id":"m"}]})",
      R"({"data":[3,"v",null,{"id":""},{"id":"a\tb"},{"name":"n"},{"id":"ok","display_name":""}]})",
      R"([{"id":"a"}])",
      "null",
  };
  // Past the 5,000 items that are looked at for ids: the last id taken is the 5,000th item, and later items
  // with the same id change nothing.
  Json wide = Json::array();
  for (int i = 0; i < 5000; ++i) wide.push_back({{"id", i % 7 == 0 ? std::to_string(i % 50) : " "}});
  for (int i = 0; i < 50; ++i) wide.push_back({{"id", "late-" + std::to_string(i)}});
  answers.push_back(Json({{"data", wide}, {"models", Json::array({{{"id", "3"}}, {{"id", "14"}}})}}).dump());

  for (const std::string& text : answers) {
    SCOPED_TRACE(text.substr(0, 120));
    const Json answer = parse(text);
    const Ids ids = extract_model_ids(answer);
    const ModelListReading reading = read_model_list(answer);
    EXPECT_EQ(reading.ids, ids);
    EXPECT_EQ(reading.models, model_infos(ids, model_items(answer)));
    EXPECT_TRUE(reading.index == index_model_list(answer, ids));
  }
}

}  // namespace
}  // namespace quillmark::gateway
