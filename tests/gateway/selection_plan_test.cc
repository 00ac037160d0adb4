/*
 * Checks how a discovery and a user's ticks become a SelectionPlan, and which options each client
 * may then carry. build_selection_plan copies key, address, client and capabilities from the
 * discovery, checks the ticks against it, and adds a catalogue for the Codex clients.
 * check_setup_options works afterwards on the plan, since it needs the client and the ticked
 * models. Both stop at the first broken rule and return its sentence, so the order of the rules
 * decides what the user reads, and several cases break two rules at once to pin it.
 */
#include "gateway/selection_plan.h"

#include <gtest/gtest.h>

#include "formats/json/json_reader.h"

namespace quillmark::gateway {
namespace {

// The tests compare these sentences in full, and they are also how a case tells which rule
// answered. A change of wording must be made here too.
constexpr const char* kBadCount = "请勾选 1–200 个需要导入的模型。";
// Shared by two causes: an id that the discovery lacks and an id ticked twice.
constexpr const char* kNotInDiscovery = "所选模型不在本次密钥返回的目录中，或存在重复选择。请重新获取模型。";
constexpr const char* kBadDefault = "请从已勾选模型中指定一个默认模型。";
constexpr const char* kNotConversational = "图片生成、语音或嵌入专用模型不能作为对话模型导入，请取消勾选。";
// Shared by an unknown role, a model that is not ticked and an empty model id.
constexpr const char* kBadPurposeModel = "用途模型必须来自本次已勾选的模型，请重新选择。";
constexpr const char* kCodexOptions = "Codex 不接受 Claude 专用配置。";
constexpr const char* kWebSearchOnClaude = "此联网搜索设置仅适用于 Codex。";
constexpr const char* kDesktopOptions = "Claude 桌面版不读取 Claude Code 的用途模型与 Artifact 开关。";

// Fills the raw model_list and the parsed models with the same ids in the same order, and uses
// each id as its own display name. Both are needed: ticks are checked against models, while the
// Codex catalogue takes its sizes from model_list.
DiscoveryData discovery_with(std::vector<std::string> ids, Client client = Client::Claude) {
  DiscoveryData data;
  data.api_key = "sk-test";
  data.base_url = "https://station.example";
  data.client = client;
  data.model_list = Json::object();
  data.model_list["data"] = Json::array();
  for (auto& id : ids) {
    data.model_list["data"].push_back(Json::object({{"id", id}}));
    data.models.push_back(ModelInfo{id, id});
  }
  // Set to something other than the defaults, so that comparing the plan's capabilities with these
  // proves a copy.
  data.capabilities.unverified_warning = "route unchecked";
  data.capabilities.models["claude-sonnet-4-5"] = ModelCapabilities{};
  return data;
}

// Gives m0 up to m(count-1), so many(200) ends with m199.
std::vector<std::string> many(std::size_t count) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < count; ++i) ids.push_back("m" + std::to_string(i));
  return ids;
}

TEST(SelectionPlan, BuildsCopiesWithDefaultOptions) {
  const DiscoveryData data = discovery_with({"claude-sonnet-4-5", "claude-haiku-4-5", "gpt-5.4"});
  // Ticked in the opposite order to the discovery; the plan must keep the order of the ticks.
  auto plan = build_selection_plan(data, {"claude-haiku-4-5", "claude-sonnet-4-5"}, "claude-sonnet-4-5");
  // The streamed error() is evaluated only when the check fails, so it is not read from a plan
  // that holds a value.
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->api_key, "sk-test");
  EXPECT_EQ(plan->base_url, "https://station.example");
  EXPECT_EQ(plan->default_model, "claude-sonnet-4-5");
  EXPECT_EQ(plan->selected_models, (std::vector<std::string>{"claude-haiku-4-5", "claude-sonnet-4-5"}));
  EXPECT_FALSE(plan->catalog_text.has_value());
  EXPECT_EQ(plan->capabilities, data.capabilities);
  // The builder takes no options, so a fresh plan has the default ones and automatic tool search.
  EXPECT_EQ(plan->options, SetupOptions{});
  EXPECT_EQ(plan->tool_search, ToolSearchMode::Auto);
  EXPECT_EQ(plan->client, Client::Claude);
}

TEST(SelectionPlan, CodexClientsCarryTheCatalogue) {
  for (Client client : {Client::Codex, Client::CodexDesktop}) {
    auto plan =
        build_selection_plan(discovery_with({"gpt-5.4", "plain"}, client), {"plain", "gpt-5.4"}, "gpt-5.4");
    ASSERT_TRUE(plan.has_value()) << plan.error();
    ASSERT_TRUE(plan->catalog_text.has_value());
    auto catalog = formats::json::parse_json_strict(*plan->catalog_text);
    ASSERT_TRUE(catalog.has_value());
    ASSERT_EQ(catalog->value["models"].size(), 2u);
    // Catalogue order follows the ticks: plain was ticked first though the discovery lists it
    // second. Priorities count from zero, so gpt-5.4 in second place has 1.
    EXPECT_EQ(catalog->value["models"][0]["slug"], "plain");
    EXPECT_EQ(catalog->value["models"][1]["priority"], 1);
  }
}

// The order is count, then membership and duplicates, then the default, then the kind of model.
// For example, gpt-5 with the default "nothing" breaks the second and third rules and gets the
// sentence of the second; gpt-image-1 with a default that is not ticked breaks the third and
// fourth and gets the third.
TEST(SelectionPlan, RulesInTheirOrder) {
  // An id must be listed here to get past membership and reach the later rules, which is why the
  // image and speech models are offered. gpt-5 is left out on purpose, and Claude-Opus is there to
  // show that membership respects letter case.
  const std::vector<std::string> offered = {"claude-sonnet-4-5", "Claude-Opus", "gpt-image-1",
                                            "openai/tts-1",      "dall-e-3",    "my-tts-model",
                                            "GPT-IMAGEx",        "m0"};
  struct Case {
    const char* name;
    std::vector<std::string> selected;
    std::string default_model;
    const char* sentence;  // nullptr: accepted
  };
  const Case cases[] = {
      {"none ticked", {}, "claude-sonnet-4-5", kBadCount},
      {"none ticked and no default", {}, "", kBadCount},
      {"201 ticked, all outside the discovery", many(201), "m0", kBadCount},
      {"an id outside the discovery", {"claude-sonnet-4-5", "gpt-5"}, "claude-sonnet-4-5", kNotInDiscovery},
      {"letter case differs", {"claude-opus"}, "claude-opus", kNotInDiscovery},
      {"ticked twice", {"claude-sonnet-4-5", "claude-sonnet-4-5"}, "claude-sonnet-4-5", kNotInDiscovery},
      {"membership before the default", {"gpt-5"}, "nothing", kNotInDiscovery},
      {"default not ticked, image model ticked", {"gpt-image-1"}, "claude-sonnet-4-5", kBadDefault},
      {"empty default", {"claude-sonnet-4-5"}, "", kBadDefault},
      {"image model", {"claude-sonnet-4-5", "gpt-image-1"}, "claude-sonnet-4-5", kNotConversational},
      {"image model in capitals, letters right after", {"GPT-IMAGEx"}, "GPT-IMAGEx", kNotConversational},
      {"dall-e", {"dall-e-3"}, "dall-e-3", kNotConversational},
      {"prefix after a provider", {"openai/tts-1", "my-tts-model"}, "openai/tts-1", nullptr},
      {"one ticked model", {"claude-sonnet-4-5"}, "claude-sonnet-4-5", nullptr},
  };
  const DiscoveryData data = discovery_with(offered);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = build_selection_plan(data, c.selected, c.default_model);
    if (c.sentence == nullptr) {
      EXPECT_TRUE(plan.has_value()) << plan.error();
    } else {
      // Must be an ASSERT: error() may not be read from a plan that holds a value. A failure here
      // also ends the test, so later cases do not run.
      ASSERT_FALSE(plan.has_value());
      EXPECT_EQ(plan.error(), c.sentence);
    }
  }
}

// The kind of model is judged by the start of the id without regard to case, unlike membership.
// Each id is ticked alone and is its own default, so no earlier rule can answer first.
TEST(SelectionPlan, EveryRefusedPrefixInAnyLetterCase) {
  const std::vector<std::string> ids = {
      "gpt-image-1", "DALL-E-2", "Whisper-1", "TTS-1-hd", "text-Embedding-3-small", "SORA-2"};
  const DiscoveryData data = discovery_with(ids);
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    auto plan = build_selection_plan(data, {id}, id);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), kNotConversational);
  }
  // Without the separator that ends a prefix the id is an ordinary model.
  const DiscoveryData others = discovery_with({"whisperer", "tts", "sora"});
  // One call covers all three ids, since a single refused id would refuse the plan.
  EXPECT_TRUE(build_selection_plan(others, {"whisperer", "tts", "sora"}, "tts").has_value());
}

TEST(SelectionPlan, TwoHundredModelsAreTheLimit) {
  const auto ids = many(200);
  // The upper end is included: 200 pass here, while 201 are refused for their count in the table
  // above.
  EXPECT_TRUE(build_selection_plan(discovery_with(ids), ids, "m199").has_value());
}

TEST(SelectionPlan, CodexCatalogueFailureIsTheAnswer) {
  DiscoveryData data = discovery_with({"gpt-5.4"}, Client::Codex);
  // A window of 500000 above a maximum of 300000 contradicts itself, so the catalogue cannot be
  // built. Its error becomes the answer of the whole plan instead of a plan without a catalogue.
  data.model_list["data"][0]["context_window"] = 500000;
  data.model_list["data"][0]["max_context_window"] = 300000;
  auto plan = build_selection_plan(data, {"gpt-5.4"}, "gpt-5.4");
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), "模型的上下文容量超过最大容量，配置尚未写入。");
  // The same selection for a Claude client builds no catalogue and passes.
  data.client = Client::Claude;
  EXPECT_TRUE(build_selection_plan(data, {"gpt-5.4"}, "gpt-5.4").has_value());
}

// The discovery's ids are what a ticked model is checked against, never the names shown beside them.
TEST(SelectionPlan, TicksAreCheckedAgainstTheDiscoveryIds) {
  DiscoveryData data = discovery_with({});
  // Only models is filled and the raw list stays empty, so the accepted ticks show that membership
  // is read from models. In each pair the id comes first and the shown name second.
  data.models = {{"a", "A"}, {"b", "B"}};
  EXPECT_TRUE(build_selection_plan(data, {"a", "b"}, "a").has_value());
  for (const char* name : {"A", "B"}) {
    auto plan = build_selection_plan(data, {name}, name);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), kNotInDiscovery);
  }
}

// Purpose models are checked first, for every client. Then a Codex client is refused any Claude
// option, and a Claude client is refused a web search setting; the desktop client's own limits
// come last. So a desktop plan with both a web search mode and a purpose model gets the web search
// sentence.
TEST(SetupOptionRules, ByClientInTheirOrder) {
  struct Case {
    const char* name;
    Client client;
    // Role to model id. The accepted roles are haiku, sonnet, opus, fable and subagent, in lower
    // case, and two roles may share one model.
    std::map<std::string, std::string> claude_models;
    // Preserve means that nothing was asked for. Enabled and Disabled both count as a setting, so
    // either one is refused where the client takes none.
    ArtifactMode artifact;
    WebSearchMode web;
    const char* sentence;
  };
  const Case cases[] = {
      {"role names are case-sensitive",
       Client::Claude,
       {{"Haiku", "claude-haiku-4-5"}},
       ArtifactMode::Preserve,
       WebSearchMode::Preserve,
       kBadPurposeModel},
      {"unknown role",
       Client::ClaudeVscode,
       {{"planner", "claude-haiku-4-5"}},
       ArtifactMode::Preserve,
       WebSearchMode::Preserve,
       kBadPurposeModel},
      {"model not ticked, before the Codex rule",
       Client::Codex,
       {{"subagent", "gpt-5"}},
       ArtifactMode::Preserve,
       WebSearchMode::Preserve,
       kBadPurposeModel},
      {"empty model id",
       Client::Claude,
       {{"opus", ""}},
       ArtifactMode::Preserve,
       WebSearchMode::Preserve,
       kBadPurposeModel},
      {"purpose model on Codex",
       Client::Codex,
       {{"haiku", "claude-haiku-4-5"}},
       ArtifactMode::Preserve,
       WebSearchMode::Preserve,
       kCodexOptions},
      {"artifact on Codex desktop",
       Client::CodexDesktop,
       {},
       ArtifactMode::Disabled,
       WebSearchMode::Live,
       kCodexOptions},
      {"web search on Codex", Client::Codex, {}, ArtifactMode::Preserve, WebSearchMode::Cached, nullptr},
      {"web search on Claude Code",
       Client::Claude,
       {},
       ArtifactMode::Preserve,
       WebSearchMode::Live,
       kWebSearchOnClaude},
      {"web search off is still a setting",
       Client::ClaudeVscode,
       {},
       ArtifactMode::Preserve,
       WebSearchMode::Disabled,
       kWebSearchOnClaude},
      {"desktop: web search comes first",
       Client::ClaudeDesktop,
       {{"haiku", "claude-haiku-4-5"}},
       ArtifactMode::Preserve,
       WebSearchMode::Cached,
       kWebSearchOnClaude},
      {"desktop purpose model",
       Client::ClaudeDesktop,
       {{"haiku", "claude-haiku-4-5"}},
       ArtifactMode::Preserve,
       WebSearchMode::Preserve,
       kDesktopOptions},
      {"desktop artifact",
       Client::ClaudeDesktop,
       {},
       ArtifactMode::Enabled,
       WebSearchMode::Preserve,
       kDesktopOptions},
      {"desktop without options",
       Client::ClaudeDesktop,
       {},
       ArtifactMode::Preserve,
       WebSearchMode::Preserve,
       nullptr},
      {"VS Code with purpose models and artifact",
       Client::ClaudeVscode,
       {{"haiku", "claude-haiku-4-5"}, {"subagent", "claude-sonnet-4-5"}},
       ArtifactMode::Enabled,
       WebSearchMode::Preserve,
       nullptr},
      {"terminal with every role",
       Client::Claude,
       {{"haiku", "claude-haiku-4-5"},
        {"sonnet", "claude-sonnet-4-5"},
        {"opus", "claude-sonnet-4-5"},
        {"fable", "claude-haiku-4-5"},
        {"subagent", "claude-haiku-4-5"}},
       ArtifactMode::Disabled,
       WebSearchMode::Preserve,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled by hand and not through build_selection_plan, so that only the option rules can
    // refuse a case.
    SelectionPlan plan;
    plan.client = c.client;
    // gpt-5 is missing here, which is what makes it a model that is not ticked in the Codex case.
    plan.selected_models = {"claude-sonnet-4-5", "claude-haiku-4-5"};
    SetupOptions options;
    options.claude_models = c.claude_models;
    options.artifact_mode = c.artifact;
    options.web_search = c.web;
    auto checked = check_setup_options(options, plan);
    if (c.sentence == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.sentence);
    }
  }
}

}  // namespace
}  // namespace quillmark::gateway
