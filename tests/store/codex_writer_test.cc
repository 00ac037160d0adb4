/*
 * Checks the plan for Codex's two written files, the model catalogue and config.toml, where an
 * optional models cache serves as a further source of sizes. Most tests hand texts to
 * plan_codex_texts through plan_texts or config_for; the CodexFiles tests let plan_codex_files
 * read them from the fixture's home. A successful plan lists the catalogue first and the config
 * second, and the tests index it by that order. The refusal tests also fix which failure is
 * reported when several apply.
 */
#include "store/codex_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "formats/toml/toml_reader.h"
#include "platform/file_system.h"
#include "store/entry_kind.h"
#include "store/store_fixture.h"
#include "store/writer_fixture.h"

namespace quillmark::store {
namespace {

using testing::optional_golden;
using testing::reread_strict_json;
using testing::writer_golden;

// The root shows up in the expected texts, both in the catalogue path written to config.toml and
// in the refusals that name the file, so it has to agree with them.
const ClientLocations kLocations = build_locations_under("/home/u");
const std::string kProfileActive =
    "Codex 当前启用了自定义 profile，请先切回默认配置后再导入，避免配置被覆盖。";

// Starts from the shared sample plan and narrows it to one model, gpt-5, whose catalogue entry
// comes from a golden file. Tests that need another catalogue replace catalog_text on the returned
// copy.
gateway::SelectionPlan codex_plan(WebSearchMode web_search = WebSearchMode::Preserve) {
  gateway::SelectionPlan plan = testing::sample_plan(Client::Codex);
  plan.default_model = "gpt-5";
  plan.selected_models = {"gpt-5"};
  plan.catalog_text = writer_golden("codex/catalog.in.json");
  plan.options.web_search = web_search;
  return plan;
}

// Checks syntax only, and does not stop the test; the text is printed if it fails to parse.
void expect_toml(const std::string& text) {
  auto parsed = formats::toml::parse_toml(text);
  EXPECT_TRUE(parsed.has_value()) << text;
}

// The texts are given as config, catalogue, cache, whereas the resulting plan has the catalogue at
// index 0 and the config at index 1. Mind the swap when feeding a plan's output back in.
Result<WritePlan> plan_texts(CodexTexts texts, const gateway::SelectionPlan& plan = codex_plan()) {
  return plan_codex_texts(kLocations, plan, texts);
}

// The config.toml the plan gives for a config text (the catalogue and cache absent), or the sentence.
Result<std::string> config_for(const std::string& config, const gateway::SelectionPlan& plan = codex_plan()) {
  auto writes = plan_texts({config, std::nullopt, std::nullopt}, plan);
  // The sentence is passed on before the plan is indexed, since a failed result holds no writes.
  if (!writes) return fail(writes.error());
  return (*writes)[1].new_text;
}

TEST(CodexWriter, PlansTheHandWrittenTexts) {
  // A missing config and an empty one must lead to the same text, though their old_text differs.
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "codex/config_absent.out.toml"},
      {"empty.in", "codex/config_absent.out.toml"},
      {"codex/config_realistic.in.toml", "codex/config_realistic.out.toml"},
      {"codex/config_reimport.in.toml", "codex/config_reimport.out.toml"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    const auto old = optional_golden(input);
    auto writes = plan_texts({old, std::nullopt, std::nullopt});
    ASSERT_TRUE(writes.has_value()) << writes.error();
    // Stops the test here if the count is wrong, because the lines below index both entries
    // without a check.
    ASSERT_EQ(writes->size(), 2u);
    EXPECT_EQ((*writes)[0].kind, EntryKind::CodexCatalog);
    EXPECT_EQ((*writes)[0].new_text, writer_golden("codex/catalog.out.json"));
    EXPECT_FALSE((*writes)[0].old_text.has_value());
    reread_strict_json((*writes)[0].new_text);
    EXPECT_EQ((*writes)[1].kind, EntryKind::CodexConfig);
    // The old text travels with the plan exactly as given: nullopt for the missing file, an empty
    // string for the empty one.
    EXPECT_EQ((*writes)[1].old_text, old);
    EXPECT_EQ((*writes)[1].new_text, writer_golden(expected));
    expect_toml((*writes)[1].new_text);

    // Both files already holding the planned texts come back unchanged.
    auto again = plan_texts({(*writes)[1].new_text, (*writes)[0].new_text, std::nullopt});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ((*again)[0].new_text, (*writes)[0].new_text);
    EXPECT_EQ((*again)[1].new_text, (*writes)[1].new_text);
  }
}

TEST(CodexWriter, EarlierCatalogueCountsOnlyForTheSameStation) {
  // An earlier catalogue whose context size the user changed by hand (the record says 272000 was generated).
  const std::string earlier =
      "{\"models\": [{\"slug\": \"gpt-5\", \"context_window\": 100000, \"effective_context_window_percent\": "
      "95}], "
      "\"_quillmark\": {\"schema_version\": 2, \"generated_context\": {\"gpt-5\": {\"context_window\": "
      "272000, "
      "\"max_context_window\": null, \"auto_compact_token_limit\": null, "
      "\"effective_context_window_percent\": "
      "95}}}}";
  // This is the config the writer produces by itself, so it names the planned station, provider
  // and catalogue path. Each case below departs from it in one point.
  const std::string ours = writer_golden("codex/config_absent.out.toml");
  // Swaps the first match of any text, not only a URL. If the golden file no longer contains it,
  // find gives npos and replace throws, so a case cannot quietly test an unchanged config.
  const auto with_url = [&](const std::string& from, const std::string& to) {
    std::string text = ours;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string config;
    bool kept;
  };
  const Case cases[] = {
      {"the same station", ours, true},
      {"another station", with_url("https://station.localhost/v1", "https://other.localhost/v1"), false},
      {"another provider", with_url("model_provider = \"quillmark\"", "model_provider = \"openai\""), false},
      {"another catalogue path", with_url("/home/u/.codex/quillmark-models.json", "/tmp/m.json"), false},
      {"no config", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto writes = plan_texts({c.config, earlier, std::nullopt});
    ASSERT_TRUE(writes.has_value()) << writes.error();
    // The earlier catalogue is reported as the old text in all cases, also where its values are
    // not carried over.
    EXPECT_EQ((*writes)[0].old_text, earlier);
    const Json catalog = reread_strict_json((*writes)[0].new_text);
    // The user's 100000 differs from the recorded 272000, so it counts as a change made by hand.
    // It survives when the old config points to the same station, provider and catalogue path;
    // otherwise the size is 272000 again.
    EXPECT_EQ(catalog["models"][0]["context_window"], c.kept ? 100000 : 272000);
  }
}

TEST(CodexWriter, TheCacheSizesAModelNothingElseSized) {
  gateway::SelectionPlan plan = codex_plan();
  // The entry has no context_window, which leaves the cache as the one place that can supply it.
  plan.catalog_text = "{\"models\": [{\"slug\": \"gpt-5\", \"effective_context_window_percent\": 95}]}";
  const std::string cache = "{\"models\": [{\"slug\": \"gpt-5\", \"context_window\": 400000}]}";
  auto writes = plan_texts({std::nullopt, std::nullopt, cache}, plan);
  ASSERT_TRUE(writes.has_value()) << writes.error();
  EXPECT_EQ(reread_strict_json((*writes)[0].new_text)["models"][0]["context_window"], 400000);
  // The same plan without a cache has no size for the model, so it must fail, and the sentence has
  // to name the model.
  auto without = plan_texts({std::nullopt, std::nullopt, std::nullopt}, plan);
  ASSERT_FALSE(without.has_value());
  EXPECT_NE(without.error().find("gpt-5"), std::string::npos) << without.error();
}

TEST(CodexWriter, EffortsTheDefaultModelCannotHonourAreRemoved) {
  const auto has_effort = [](const std::string& config, const gateway::SelectionPlan& plan) {
    auto text = config_for(config, plan);
    EXPECT_TRUE(text.has_value()) << (text ? "" : text.error());
    // The setting's own line is still there, or gone.
    const std::string line = config.substr(0, config.find('\n'));
    // EXPECT_TRUE does not stop the lambda, so the result is tested again before it is
    // dereferenced.
    return text && text->find(line) != std::string::npos;
  };
  gateway::SelectionPlan numbers = codex_plan();
  // Of the three levels, only the object with the number 3 gives a usable effort. The bare string
  // "high" is no object and null is no value, so the settings 4 and "high" are both removed while
  // 3 stays.
  numbers.catalog_text =
      "{\"models\": [{\"slug\": \"gpt-5\", \"context_window\": 1, \"effective_context_window_percent\": 95, "
      "\"supported_reasoning_levels\": [{\"effort\": 3}, \"high\", {\"effort\": null}]}]}";
  gateway::SelectionPlan no_levels = codex_plan();
  // Levels that are an object and not an array say nothing about what the model supports, so even
  // "odd" is left in place.
  no_levels.catalog_text =
      "{\"models\": [{\"slug\": \"gpt-5\", \"context_window\": 1, \"effective_context_window_percent\": 95, "
      "\"supported_reasoning_levels\": {}}]}";
  gateway::SelectionPlan no_entry = codex_plan();
  // The slug gpt-5x only begins with the default model's name. It must not be taken for its entry,
  // and without an entry no effort is removed.
  no_entry.catalog_text =
      "{\"models\": [{\"slug\": \"gpt-5x\", \"context_window\": 1, \"effective_context_window_percent\": "
      "95}]}";
  no_entry.default_model = "gpt-5";
  struct Case {
    const char* config;
    const gateway::SelectionPlan& plan;
    bool kept;
  };
  const gateway::SelectionPlan standard = codex_plan();
  // Values are compared exactly: "high" stays under the standard plan and "High" does not. The
  // check covers both the normal and the plan mode setting. In the last case the name is a table
  // header, not a setting, and the table is kept.
  const Case cases[] = {
      {"model_reasoning_effort = \"high\"\n", standard, true},
      {"model_reasoning_effort = \"medium\"\n", standard, false},
      {"model_reasoning_effort = \"High\"\n", standard, false},
      {"model_reasoning_effort = 1.5\n", standard, false},
      {"model_reasoning_effort = true\n", standard, false},
      {"plan_mode_reasoning_effort = \"low\"\n", standard, true},
      {"plan_mode_reasoning_effort = \"xhigh\"\n", standard, false},
      {"model_reasoning_effort = 3\n", numbers, true},
      {"model_reasoning_effort = 4\n", numbers, false},
      {"model_reasoning_effort = \"high\"\n", numbers, false},
      {"model_reasoning_effort = \"odd\"\n", no_levels, true},
      {"model_reasoning_effort = 2.5\n", no_entry, true},
      {"[model_reasoning_effort]\nx = 1\n", standard, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(has_effort(c.config, c.plan), c.kept);
  }
}

TEST(CodexWriter, OtherRoutesAreRemovedAndOtherProvidersKept) {
  // Mixes top-level keys, keys inside tables and whole provider tables, because each kind is
  // removed at a different depth.
  auto text = config_for(
      "experimental_bearer_token = \"k\"\nwire_api = \"chat\"\nopenai_base_url = \"u\"\nmodel_catalog_json = "
      "\"x\"\n[agents]\ndefault_subagent_model = \"a\"\ndefault_subagent_reasoning_effort = \"b\"\nmax = 2\n"
      "[memories]\nextract_model = \"c\"\nconsolidation_model = \"d\"\n[model_providers.ollama]\nname = "
      "\"o\"\n"
      "[model_providers.lmstudio]\nname = \"l\"\n[model_providers.mine]\nname = \"m\"\n");
  ASSERT_TRUE(text.has_value()) << text.error();
  // The catalogue key is searched for together with its old value, since the writer puts the same
  // key back with its own path.
  for (const char* gone :
       {"experimental_bearer_token = \"k\"", "wire_api = \"chat\"", "openai_base_url", "default_subagent",
        "extract_model", "consolidation_model", "ollama", "lmstudio", "model_catalog_json = \"x\""}) {
    EXPECT_EQ(text->find(gone), std::string::npos) << gone;
  }
  // The agents table loses two of its keys but must stay for the unrelated max, and a provider the
  // user defined is left alone.
  for (const char* kept : {"[model_providers.mine]", "max = 2", "[agents]"}) {
    EXPECT_NE(text->find(kept), std::string::npos) << kept;
  }
  expect_toml(*text);
}

TEST(CodexWriter, WebSearchFollowsTheOption) {
  // Preserve keeps a usable value and writes "disabled" where there is none. An explicit option
  // replaces whatever was there, even the boolean true, so an unusable old value matters only
  // under Preserve.
  const struct {
    const char* config;
    WebSearchMode option;
    const char* written;
  } cases[] = {
      {"", WebSearchMode::Preserve, "web_search = \"disabled\""},
      {"web_search = \"cached\"\n", WebSearchMode::Preserve, "web_search = \"cached\""},
      {"web_search = \"cached\"\n", WebSearchMode::Live, "web_search = \"live\""},
      {"web_search = true\n", WebSearchMode::Disabled, "web_search = \"disabled\""},
  };
  for (const auto& c : cases) {
    auto text = config_for(c.config, codex_plan(c.option));
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_NE(text->find(c.written), std::string::npos) << *text;
  }
}

TEST(CodexWriter, Refusals) {
  const std::string file = "/home/u/.codex/config.toml";
  gateway::SelectionPlan bad_catalog = codex_plan();
  bad_catalog.catalog_text = "{\"models\": [],}";
  gateway::SelectionPlan no_catalog = codex_plan();
  no_catalog.catalog_text.reset();
  gateway::SelectionPlan no_models = codex_plan();
  // Valid JSON without a models key, so it gets past the parse and fails with a different sentence
  // than bad_catalog.
  no_models.catalog_text = "{\"data\": []}";
  struct Case {
    const char* name;
    std::string config;
    gateway::SelectionPlan plan;
    std::string sentence;
    bool prefix_only;
  };
  const Case cases[] = {
      {"a custom profile", "profile = \" fast \"\n", codex_plan(), kProfileActive, false},
      {"an unusable web_search", "web_search = \"LIVE\"\n", codex_plan(),
       "原 web_search 配置无效，请选择关闭、缓存或实时搜索后重新导入。", false},
      {"a boolean web_search", "web_search = false\n", codex_plan(),
       "原 web_search 配置无效，请选择关闭、缓存或实时搜索后重新导入。", false},
      {"a catalogue that is not JSON", "", bad_catalog, "模型目录不是有效 JSON，配置尚未写入。", false},
      {"no catalogue", "", no_catalog, "模型目录不是有效 JSON，配置尚未写入。", false},
      {"a catalogue without models", "", no_models, "模型目录缺少 models，配置尚未写入。", false},
      {"providers that are no table", "model_providers = \"x\"\n", codex_plan(),
       file + " 里的 model_providers 不是表，为避免覆盖你的配置，没有写入", false},
      {"agents that is no table", "agents = [1]\n", codex_plan(),
       file + " 里的 agents 不是表，为避免覆盖你的配置，没有写入", false},
      {"not TOML", "model = \n", codex_plan(), "无法解析 " + file + "（第 1 行第 9 列）: ", true},
      {"a key twice", "a = 1\na = 2\n", codex_plan(), "无法解析 " + file + "（第 2 行第 1 列）: ", true},
      {"not UTF-8", "a = \"\xC0\"\n", codex_plan(),
       "无法解析 " + file + "（第 1 行第 6 列）: 不是 UTF-8 文本", false},
      // The profile is checked before web_search, and both before the catalogue.
      {"profile before web_search", "profile = \"p\"\nweb_search = 1\n", bad_catalog, kProfileActive, false},
      {"web_search before the catalogue", "web_search = 1\n", bad_catalog,
       "原 web_search 配置无效，请选择关闭、缓存或实时搜索后重新导入。", false},
      // The catalogue is merged before config.toml is edited.
      {"the merge before the edits", "model_providers = \"x\"\n", no_models,
       "模型目录缺少 models，配置尚未写入。", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto writes = plan_texts({c.config, std::nullopt, std::nullopt}, c.plan);
    ASSERT_FALSE(writes.has_value());
    // For syntax errors only the start is compared, because the reader's own wording follows it.
    if (c.prefix_only) {
      EXPECT_TRUE(writes.error().starts_with(c.sentence)) << writes.error();
    } else {
      EXPECT_EQ(writes.error(), c.sentence);
    }
  }
  // A profile counts only if it is a string with something left after trimming. The ideographic
  // space U+3000 and the tab are trimmed as well, and both reach the TOML reader as escapes. A
  // number or a table of that name is no active profile, unlike " fast " above.
  for (const char* harmless : {"profile = \"  \"\n", "profile = \"\\u3000\\t\"\n", "profile = \"\"\n",
                               "profile = 1\n", "[profile]\nx = 1\n"}) {
    EXPECT_TRUE(config_for(harmless).has_value()) << harmless;
  }
}

// Runs the planner on files under the fixture's home; plan() reads them afresh on each call, so a
// test can change them in between.
class CodexFiles : public testing::WriterFilesTest {
 protected:
  Result<WritePlan> plan() { return plan_codex_files(files, locations, codex_plan()); }
  std::filesystem::path at(EntryKind kind) const { return entry_file_path(locations, kind); }
  // The cache is read but is not among the planned writes, so its path is built here and not taken
  // from an EntryKind.
  std::filesystem::path cache() const { return locations.codex_dir / "models_cache.json"; }
};

TEST_F(CodexFiles, ReadsConfigCatalogueAndCache) {
  put(at(EntryKind::CodexConfig), "model = \"o3\"\n");
  // Neither this text nor the cache below is JSON, yet planning must succeed and give the golden
  // catalogue: what cannot be understood there counts as absent.
  put(at(EntryKind::CodexCatalog), "old catalogue");
  put(cache(), "\xFF not even UTF-8");
  const auto before = all_files();
  auto writes = plan();
  ASSERT_TRUE(writes.has_value()) << writes.error();
  // The unreadable catalogue is still kept word for word as the old text of the write that would
  // replace it.
  EXPECT_EQ((*writes)[0].old_text, "old catalogue");
  EXPECT_EQ((*writes)[0].new_text, writer_golden("codex/catalog.out.json"));
  EXPECT_EQ((*writes)[1].old_text, "model = \"o3\"\n");
  // The path written is that of the catalogue in this home, so the config leads to the file
  // planned beside it.
  EXPECT_NE(
      (*writes)[1].new_text.find("model_catalog_json = \"" + path_text(at(EntryKind::CodexCatalog)) + "\""),
      std::string::npos);
  // The plan describes two writes, but making it must not carry out either of them.
  EXPECT_EQ(all_files(), before);
}

TEST_F(CodexFiles, FailuresComeInTheirOrderAndWriteNothing) {
  const auto planner = [&] { return plan(); };
  // Config and catalogue are both files the plan would replace, so a symbolic link in either place
  // is refused, with the sentence naming the one concerned.
  expect_refusal([&] { link_file(at(EntryKind::CodexConfig)); }, planner,
                 path_text(at(EntryKind::CodexConfig)) + " 是符号链接，首版不会修改它。");
  expect_refusal([&] { link_file(at(EntryKind::CodexCatalog)); }, planner,
                 path_text(at(EntryKind::CodexCatalog)) + " 是符号链接，首版不会修改它。");
  // A profile is answered before the catalogue is read.
  expect_refusal(
      [&] {
        // Both faults are present at once. Getting the profile sentence and not the one about the
        // link shows which is met first.
        put(at(EntryKind::CodexConfig), "profile = \"x\"\n");
        link_file(at(EntryKind::CodexCatalog));
      },
      planner, kProfileActive);
  // A cache that cannot be read is no failure.
  std::filesystem::remove_all(home.path());
  // The home was cleared just before, so no config or catalogue can cause a refusal of its own.
  // The link that stops a plan in the other two places is harmless here, because the cache is only
  // an optional source.
  link_file(cache());
  EXPECT_TRUE(plan().has_value());
}

}  // namespace
}  // namespace quillmark::store
