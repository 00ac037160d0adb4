/*
 * Builds Codex model catalogues from station model lists written as JSON text and compares the
 * parsed result, or the refusal sentence, with what is expected. The table cases go through
 * catalog_for, which wraps one station item in a list, calls build_model_catalog for one id and
 * parses the text it returns, so the entry under test is models[0]. Tests that depend on several
 * items or ids call build_model_catalog themselves, and check_context_fields is also tried
 * directly on a hand-made entry. The tests share constants and helpers but no mutable state, so
 * their order does not matter.
 */
#include "gateway/codex_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/utf8.h"
#include "gateway/golden_file.h"

namespace quillmark::gateway {
namespace {

using testing::read_golden;
using testing::read_golden_catalog;

// Refusals are compared with these sentences in full, so a change of wording in the builder has to
// be made here too. Separate sentences for efforts, descriptions, flags and sizes let a case show
// which check refused the item.
constexpr const char* kBadEffort = "模型的思考强度格式不正确，配置尚未写入。";
constexpr const char* kBadDescription = "模型的思考强度说明必须为文本，配置尚未写入。";
constexpr const char* kBadSummaries = "模型的思考能力标记必须为布尔值，配置尚未写入。";
constexpr const char* kMismatch =
    "模型目录的思考档位与能力标记不一致，Codex 无法发送所选档位；请检查中转站模型目录，配置尚未写入。";
constexpr const char* kBadContext = "模型的上下文容量或压缩参数格式不正确，配置尚未写入。";
constexpr const char* kAboveMaximum = "模型的上下文容量超过最大容量，配置尚未写入。";

Json parse(std::string_view text) {
  return testing::parse_json_text(text);
}

// The catalogue for one model whose station item is `item` (no item when empty).
Result<Json> catalog_for(const std::string& id, std::string_view item = "") {
  // An empty item leaves data as an empty array, so the builder still gets a well-formed list in
  // which the id matches nothing.
  Json list = Json::object();
  list["data"] = Json::array();
  if (!item.empty()) list["data"].push_back(parse(item));
  auto text = build_model_catalog(list, {id});
  // The builder's sentence is handed on unchanged because the refusal tests compare it word for
  // word.
  if (!text) return fail(text.error());
  return parse(*text);
}

TEST(CodexCatalog, GoldenForKnownAndUnknownModels) {
  const Json model_list = parse(read_golden("catalog_model_list.json"));
  auto text = build_model_catalog(model_list,
                                  {"plain-model", "gpt-5.4", "gpt-5.3-codex", "house-coder", "gpt-6-astra"});
  ASSERT_TRUE(text.has_value()) << text.error();
  // The comparison is on text, not on parsed JSON, so key order, spacing and the order of the
  // requested ids all count. A deliberate change of the output needs the golden file changed with
  // it.
  EXPECT_EQ(*text, read_golden_catalog("catalog_built.json"));
}

// With no station item the sizes, the default level and the summaries flag come from the program's
// own table. The source is then "bundled", and the list of gateway fields is present but empty.
TEST(CodexCatalog, BundledModelWithoutStationItem) {
  auto catalog = catalog_for("gpt-5.4");
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  const Json& entry = (*catalog)["models"][0];
  EXPECT_EQ(entry["context_window"], 272000);
  EXPECT_EQ(entry["max_context_window"], 1000000);
  EXPECT_EQ(entry["default_reasoning_level"], "medium");
  EXPECT_EQ(entry["supports_reasoning_summaries"], true);
  // The test stops here on any other count, since the next line reads index 3.
  ASSERT_EQ(entry["supported_reasoning_levels"].size(), 4u);
  EXPECT_EQ(entry["supported_reasoning_levels"][3]["description"], "xhigh reasoning effort");
  EXPECT_FALSE(entry.contains("multi_agent_reasoning_effort"));
  EXPECT_EQ((*catalog)["_quillmark"]["context_sources"]["gpt-5.4"], "bundled");
  EXPECT_EQ((*catalog)["_quillmark"]["gateway_context_fields"]["gpt-5.4"], Json::array());
}

TEST(CodexCatalog, StationItemsShapeTheEntry) {
  // One station item and the single entry key whose value it should decide. The name shows up in
  // the failure trace.
  struct Case {
    const char* name;
    std::string id;
    std::string item;
    const char* key;
    Json expected;
  };
  const Case cases[] = {
      {"table default kept when it is a level", "gpt-5.4",
       R"({"id":"gpt-5.4","supported_reasoning_levels":[{"effort":"high"},{"effort":"medium"}]})",
       "default_reasoning_level", "medium"},
      {"medium when the table default is no level", "gpt-6-astra",
       R"({"id":"gpt-6-astra","supported_reasoning_levels":[{"effort":"high"},{"effort":"medium"}]})",
       "default_reasoning_level", "medium"},
      {"first level without medium", "gpt-5.4",
       R"({"id":"gpt-5.4","supported_reasoning_levels":[{"effort":"high"},{"effort":"low"}]})",
       "default_reasoning_level", "high"},
      {"station default checked as effort text", "x", R"({"id":"x","default_reasoning_level":3,
        "supported_reasoning_levels":[{"effort":"1"},{"effort":3}]})",
       "default_reasoning_level", "3"},
      {"no levels: default null", "x", R"({"id":"x","default_reasoning_level":"high"})",
       "default_reasoning_level", nullptr},
      {"levels without a summaries key turn summaries on", "x",
       R"({"id":"x","supported_reasoning_levels":[{"effort":"low"}]})", "supports_reasoning_summaries", true},
      {"an empty levels array turns them off", "gpt-5.4",
       R"({"id":"gpt-5.4","supported_reasoning_levels":[]})", "supports_reasoning_summaries", false},
      {"summaries off with only none", "x",
       R"({"id":"x","supports_reasoning_summaries":false,"supported_reasoning_levels":[{"effort":"none"}]})",
       "default_reasoning_level", "none"},
      {"fraction effort becomes its JSON text", "x",
       R"({"id":"x","supported_reasoning_levels":[{"effort":1.5}]})", "supported_reasoning_levels",
       parse(R"([{"effort":"1.5","description":"1.5 reasoning effort"}])")},
      {"effort kept untrimmed, text description kept, null filled", "x",
       R"({"id":"x","supported_reasoning_levels":[{"effort":" low ","description":"Low"},{"effort":"hi","description":null}]})",
       "supported_reasoning_levels",
       parse(
           R"([{"effort":" low ","description":"Low"},{"effort":"hi","description":"hi reasoning effort"}])")},
      {"station keys copied, own keys overwritten", "x",
       R"({"id":"x","slug":"y","visibility":"hide","priority":9,"supported_in_api":false,"input_modalities":["text","image"]})",
       "input_modalities", Json::array({"text", "image"})},
      {"null sizes are not copied", "gpt-5.4",
       R"({"id":"gpt-5.4","context_window":null,"max_context_window":null})", "max_context_window", 1000000},
      {"trimmed id matches", "x", "{\"id\":\"\\u3000x\\t\",\"context_window\":9000}", "max_context_window",
       9000},
      {"an id key that is no text is not replaced by the slug", "x",
       R"({"id":5,"slug":"x","context_window":9000})", "context_window", nullptr},
      {"slug names an item without id", "x", R"({"slug":"x","context_window":9000})", "context_window", 9000},
      {"largest context size", "x",
       R"({"id":"x","context_window":92233720368547758,"effective_context_window_percent":100})",
       "context_window", 92233720368547758},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto catalog = catalog_for(c.id, c.item);
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    const Json& entry = (*catalog)["models"][0];
    EXPECT_EQ(entry[c.key], c.expected);
    // These four are checked for each case because the builder sets them itself. The item with
    // slug y, visibility hide, priority 9 and supported_in_api false must still give x, list, 0
    // and true.
    EXPECT_EQ(entry["slug"], c.id);
    EXPECT_EQ(entry["visibility"], "list");
    EXPECT_EQ(entry["supported_in_api"], true);
    EXPECT_EQ(entry["priority"], 0);
  }
}

TEST(CodexCatalog, FirstItemOfEachListAppliesDataThenModels) {
  // In data, " m " is trimmed and matches m before the exact spelling does, so the window is 1000
  // and not 2000. The first match in models then adds its maximum of 5000. Both lists contribute
  // to one entry, but each through its first match alone.
  const Json list = parse(R"({"data":[{"id":"other","context_window":7},{"id":" m ","context_window":1000},
                                       {"id":"m","context_window":2000}],
                              "models":[{"slug":"m","max_context_window":5000},
                                        {"slug":"m","max_context_window":9000}]})");
  auto text = build_model_catalog(list, {"m", "absent"});
  ASSERT_TRUE(text.has_value()) << text.error();
  const Json catalog = parse(*text);
  EXPECT_EQ(catalog["models"][0]["context_window"], 1000);
  EXPECT_EQ(catalog["models"][0]["max_context_window"], 5000);
  // An id that no list and no table knows still gets an entry, with a null window and the source
  // "unknown", instead of failing the build.
  EXPECT_EQ(catalog["models"][1]["context_window"], nullptr);
  EXPECT_EQ(catalog["_quillmark"]["context_sources"]["absent"], "unknown");
}

TEST(CodexCatalog, DeclaredFieldsAndSources) {
  auto catalog = catalog_for(
      "gpt-5.1", R"({"id":"gpt-5.1","effective_context_window_percent":90,"auto_compact_token_limit":null,
                    "max_context_window":300000})");
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  EXPECT_EQ((*catalog)["_quillmark"]["context_sources"]["gpt-5.1"], "gateway");
  // auto_compact_token_limit is listed although its value is null, and context_window although the
  // item does not carry it. The expected names are in alphabetical order, and array comparison
  // makes that order count.
  EXPECT_EQ((*catalog)["_quillmark"]["gateway_context_fields"]["gpt-5.1"],
            parse(R"(["auto_compact_token_limit","context_window","effective_context_window_percent",
                            "max_context_window"])"));
  // The station's maximum of 300000 is above the table's window of 272000, so the window stays as
  // it was.
  EXPECT_EQ((*catalog)["models"][0]["context_window"], 272000);

  // A maximum below the table's window lowers the window with it.
  auto lowered = catalog_for("gpt-5.1", R"({"id":"gpt-5.1","max_context_window":100000})");
  ASSERT_TRUE(lowered.has_value()) << lowered.error();
  // Keeping 272000 here would put the window above its maximum of 100000, a combination that is
  // refused when a station declares both values itself.
  EXPECT_EQ((*lowered)["models"][0]["context_window"], 100000);
}

TEST(CodexCatalog, RefusalsNameTheFault) {
  struct Case {
    const char* name;
    std::string item;
    const char* sentence;
  };
  // Neighbouring values mark the borders of what is accepted. A numeric effort is allowed
  // elsewhere, but null, true and blank text are not. A null description is filled in, while the
  // number 1 is refused. Whole sizes are judged by how the JSON is written, so 1000.0 fails just
  // as 1000.5 does. A size of 92233720368547758 passes in the test above and the next integer
  // fails here. A null window counts as not given, but a null percentage is a fault.
  const Case cases[] = {
      {"window above maximum", R"({"id":"x","context_window":500000,"max_context_window":300000})",
       kAboveMaximum},
      {"summaries off but a real level", R"({"id":"x","supports_reasoning_summaries":false,
        "supported_reasoning_levels":[{"effort":"high"}]})",
       kMismatch},
      {"summaries not a boolean", R"({"id":"x","supports_reasoning_summaries":"yes"})", kBadSummaries},
      {"levels not an array", R"({"id":"x","supported_reasoning_levels":{"effort":"low"}})", kBadEffort},
      {"a level that is no object", R"({"id":"x","supported_reasoning_levels":[{"effort":"low"},"high"]})",
       kBadEffort},
      {"level without effort", R"({"id":"x","supported_reasoning_levels":[{"description":"d"}]})",
       kBadEffort},
      {"null effort", R"({"id":"x","supported_reasoning_levels":[{"effort":null}]})", kBadEffort},
      {"boolean effort", R"({"id":"x","supported_reasoning_levels":[{"effort":true}]})", kBadEffort},
      {"blank effort", "{\"id\":\"x\",\"supported_reasoning_levels\":[{\"effort\":\" \\u2003 \"}]}",
       kBadEffort},
      {"control character in effort",
       "{\"id\":\"x\",\"supported_reasoning_levels\":[{\"effort\":\"lo\\u0085w\"}]}", kBadEffort},
      {"description of the wrong type",
       R"({"id":"x","supported_reasoning_levels":[{"effort":"low","description":1}]})", kBadDescription},
      {"station default of the wrong type", R"({"id":"x","default_reasoning_level":["high"]})", kBadEffort},
      {"multi-agent effort of the wrong type", R"({"id":"x","multi_agent_reasoning_effort":false})",
       kBadEffort},
      {"fractional window", R"({"id":"x","context_window":1000.5})", kBadContext},
      {"window written as a float", R"({"id":"x","context_window":1000.0})", kBadContext},
      {"zero window", R"({"id":"x","max_context_window":0})", kBadContext},
      {"negative compaction limit", R"({"id":"x","auto_compact_token_limit":-1})", kBadContext},
      {"text window", R"({"id":"x","context_window":"128k"})", kBadContext},
      {"window one above the largest size", R"({"id":"x","context_window":92233720368547759})", kBadContext},
      {"percent above 100", R"({"id":"x","effective_context_window_percent":101})", kBadContext},
      {"percent null", R"({"id":"x","effective_context_window_percent":null})", kBadContext},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto catalog = catalog_for("x", c.item);
    ASSERT_FALSE(catalog.has_value());
    // Comparing the whole sentence shows that the intended check refused the item and not some
    // other one.
    EXPECT_EQ(catalog.error(), c.sentence);
  }
}

TEST(CodexCatalog, FirstFailingModelEndsTheBuild) {
  // Both items are faulty in different ways, and a stands before b in the station's list. The
  // requested order is gpt-5, b, a, so the build must stop at b with the summaries sentence.
  // Walking the station's list instead would report the context fault of a.
  Json list =
      parse(R"({"data":[{"id":"a","context_window":"x"},{"id":"b","supports_reasoning_summaries":1}]})");
  auto text = build_model_catalog(list, {"gpt-5", "b", "a"});
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), kBadSummaries);
}

TEST(CodexCatalog, MissingContextSizeOnlyWhenRequired) {
  // The percentage is filled in so that the missing size is the one thing the check can object to.
  Json entry = parse(R"({"slug":"m","context_window":null,"effective_context_window_percent":95})");
  EXPECT_TRUE(check_context_fields(entry, false).has_value());
  auto required = check_context_fields(entry, true);
  ASSERT_FALSE(required.has_value());
  EXPECT_EQ(required.error(),
            "模型 m 未提供上下文容量。请让中转站在模型目录中提供 "
            "context_window，或取消勾选该模型后重试；尚未修改客户端配置。");
  // A slug that is not text cannot be put into the sentence, so a fixed wording for an unknown
  // model takes its place.
  entry["slug"] = 7;
  EXPECT_EQ(check_context_fields(entry, true).error(),
            "模型 未知模型 未提供上下文容量。请让中转站在模型目录中提供 "
            "context_window，或取消勾选该模型后重试；尚未修改客户端配置。");
  // A maximum alone satisfies the requirement, even though context_window is still null and the
  // slug is still a number.
  entry["max_context_window"] = 4096;
  EXPECT_TRUE(check_context_fields(entry, true).has_value());
  // The percentage must be present even when nothing else is.
  EXPECT_EQ(check_context_fields(parse(R"({"max_context_window":4096})"), false).error(), kBadContext);
}

// True when a text anywhere in the value, object keys included, holds a C0 or C1 control character.
bool any_control_text(const Json& value) {
  // The string is borrowed by reference, which avoids a copy for each text visited.
  if (value.is_string()) return has_control_character(value.get_ref<const std::string&>());
  if (value.is_array()) return std::any_of(value.begin(), value.end(), any_control_text);
  // Numbers, booleans and null hold no text, so the recursion ends here for them.
  if (!value.is_object()) return false;
  for (const auto& [key, member] : value.items()) {
    if (has_control_character(key) || any_control_text(member)) return true;
  }
  return false;
}

// Codex shows the catalogue's texts in a terminal: a member of a station item that holds a control
// character anywhere is not copied, and the entry keeps what it had without the station. Clean members of
// the same item are still copied.
TEST(CodexCatalog, StationTextsWithControlCharactersStayOut) {
  // The expected levels are taken from a build without a station item, so they follow the table if
  // it changes. They are copied into a value because the result they are read from is destroyed at
  // the end of this statement.
  const Json bundled_levels = (*catalog_for("gpt-5.4"))["models"][0]["supported_reasoning_levels"];
  struct Case {
    const char* name;
    std::string id;
    std::string item;
    std::string key;
    std::optional<Json> expected;  // none: the entry has no such key
  };
  const Case cases[] = {
      {"title and colour sequences, a bell and a C1 CSI in the name", "x",
       R"({"id":"x","display_name":"\u001b]0;PWNED\u0007\u001b[31mRED\u001b[0m\u009b2J"})", "display_name",
       "x"},
      {"ESC, a line feed and NEL in the description", "x",
       R"({"id":"x","description":"fine\u001b[2J\nthen\u0085more"})", "description", "x"},
      {"DEL", "x", R"({"id":"x","display_name":"Qwen\u007f"})", "display_name", "x"},
      {"a tab", "x", R"({"id":"x","description":"a\u0009b"})", "description", "x"},
      {"NUL", "x", R"({"id":"x","description":"a\u0000b"})", "description", "x"},
      {"a text inside an array", "x", R"({"id":"x","input_modalities":["text","image\u0007"]})",
       "input_modalities", parse(R"(["text"])")},
      {"a text inside a nested object", "x",
       R"({"id":"x","truncation_policy":{"mode":"bytes\u009b","limit":5}})", "truncation_policy",
       parse(R"({"mode":"bytes","limit":10000})")},
      {"a key inside a nested object", "x",
       R"({"id":"x","truncation_policy":{"mode\u001b[8m":"tokens","limit":5}})", "truncation_policy",
       parse(R"({"mode":"bytes","limit":10000})")},
      {"deep inside a member the template lacks", "x", R"({"id":"x","notes":{"deep":[["ok"],["\u0080"]]}})",
       "notes", std::nullopt},
      {"a key of the item", "x", R"({"id":"x","note\u001b[31m":"red"})", "note\x1b[31m", std::nullopt},
      {"the id itself, matched once trimmed", "x", R"({"id":"x\u0085","display_name":"Named"})", "id",
       std::nullopt},
      {"a level description", "gpt-5.4",
       R"({"id":"gpt-5.4","supported_reasoning_levels":[{"effort":"high","description":"\u001b[5mblink"}]})",
       "supported_reasoning_levels", bundled_levels},
      {"a clean sibling of a refused member", "x",
       R"({"id":"x","display_name":"通义千问 Qwen ✓","description":"bad\u0085"})", "display_name",
       "通义千问 Qwen ✓"},
      {"the matched item still applies", "x", R"({"id":"x\u0085","display_name":"Named"})", "display_name",
       "Named"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto catalog = catalog_for(c.id, c.item);
    ASSERT_TRUE(catalog.has_value()) << catalog.error();
    // The whole catalogue is searched, not just the key of the case, so a control character that
    // ended up under another key or in the _quillmark part would fail as well.
    EXPECT_FALSE(any_control_text(*catalog)) << catalog->dump();
    const Json& entry = (*catalog)["models"][0];
    if (c.expected) {
      // The null default makes a missing key show up as an ordinary mismatch.
      EXPECT_EQ(entry.value(c.key, Json()), *c.expected);
    } else {
      EXPECT_FALSE(entry.contains(c.key));
    }
  }
}

// The levels of a bundled model come from its row of the table, each described from its effort word.
TEST(CodexCatalog, BundledLevelsAreDescribed) {
  auto catalog = catalog_for("gpt-5.1-codex");
  ASSERT_TRUE(catalog.has_value()) << catalog.error();
  // Comparing the whole array also fixes the order of the levels and rules out extra keys in them.
  EXPECT_EQ((*catalog)["models"][0]["supported_reasoning_levels"],
            parse(R"([{"effort":"low","description":"low reasoning effort"},
                      {"effort":"medium","description":"medium reasoning effort"},
                      {"effort":"high","description":"high reasoning effort"}])"));
}

// The default level is checked as effort text: a number becomes its JSON text, anything else that is not
// text is refused.
TEST(CodexCatalog, DefaultLevelIsEffortText) {
  // The default is the number 3 and the level is the text "3". They match only after the default
  // has been turned into its JSON text.
  auto number = catalog_for("x", R"({"id":"x","default_reasoning_level":3,
                                     "supported_reasoning_levels":[{"effort":"3"}]})");
  ASSERT_TRUE(number.has_value()) << number.error();
  EXPECT_EQ((*number)["models"][0]["default_reasoning_level"], "3");
  // This item has no levels, so a text default would simply end up as null. The refusal shows that
  // the type is checked even when the value would not be used.
  auto object = catalog_for("x", R"({"id":"x","default_reasoning_level":{}})");
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error(), kBadEffort);
}

}  // namespace
}  // namespace quillmark::gateway
