/*
 * Checks a model selection against a stored discovery, first through validate_selection alone and
 * then through the preview and import commands that call on it. The direct tests set a fake clock
 * and cover the age limit, the order of the checks and what the resulting plan carries over. The
 * command tests put a record into the state's discovery slot and ask for a preview before an
 * import, since an import that succeeds empties the slot. They also cover an empty slot, a
 * poisoned one and an operation already under way.
 */
#include "app/validate_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "app/client_locations.h"
#include "app/commands.h"
#include "app/poisoned_lock.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace quillmark::app {
namespace {

using namespace std::chrono_literals;

// Serves both for a discovery that is too old and for an id that isn't the held one's.
constexpr const char* kExpired = "模型列表已失效，请重新获取后再导入。";
constexpr const char* kBadCount = "请勾选 1–200 个需要导入的模型。";
constexpr const char* kBadPurposeModel = "用途模型必须来自本次已勾选的模型，请重新选择。";

using testing::FakeClock;

// Offers three models, of which input_for() ticks two. The "unchecked" warning is a marker that
// later tests look for in the plan and in the commands' answers.
DiscoveryRecord record_for(Client client, const FakeClock& clock) {
  gateway::DiscoveryData data;
  data.api_key = "sk-test";
  data.base_url = "https://station.example";
  data.client = client;
  data.models = {{"claude-sonnet-4-5", "Sonnet"}, {"claude-haiku-4-5", "Haiku"}, {"gpt-5.4", "GPT"}};
  data.model_list = Json::object();
  data.capabilities.unverified_warning = "unchecked";
  return create_discovery_record(std::move(data), clock);
}

// Valid as it stands: the id matches, both models come from the record and the default is one of
// them. Each test changes just what it is about.
SelectionInput input_for(const DiscoveryRecord& record) {
  SelectionInput input;
  input.discovery_id = record.id;
  input.selected_models = {"claude-sonnet-4-5", "claude-haiku-4-5"};
  input.default_model = "claude-sonnet-4-5";
  return input;
}

TEST(ValidateSelection, AgeLimitIncludesItsEnd) {
  FakeClock clock;
  const DiscoveryRecord record = record_for(Client::Claude, clock);
  const SelectionInput input = input_for(record);
  struct Case {
    std::chrono::nanoseconds elapsed;
    bool valid;
  };
  // The limit is 900 seconds and belongs to the valid range: exactly 900s passes, one nanosecond
  // more doesn't.
  const Case cases[] = {{0ns, true}, {899s, true}, {900s, true}, {900s + 1ns, false}, {3600s, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    // Counted from the creation time instead of the previous case, so the cases don't add up.
    clock.now = record.created + c.elapsed;
    auto plan = validate_selection(record, input, clock);
    if (c.valid) {
      EXPECT_TRUE(plan.has_value()) << plan.error();
    } else {
      ASSERT_FALSE(plan.has_value());
      EXPECT_EQ(plan.error(), kExpired);
    }
  }
}

TEST(ValidateSelection, ChecksInTheirOrder) {
  FakeClock clock;
  const DiscoveryRecord record = record_for(Client::ClaudeDesktop, clock);
  // Both records are made at the same clock reading and must still get different ids, or the first
  // rows below would not be refused.
  const DiscoveryRecord later = record_for(Client::ClaudeDesktop, clock);
  struct Case {
    const char* name;
    std::string id;
    std::vector<std::string> selected;
    std::map<std::string, std::string> purpose;
    const char* sentence;
  };
  // Some rows break two rules at once to show which is reported: a wrong id with no models gives
  // kExpired, and no models with an unknown purpose model gives kBadCount. In the fifth row the
  // haiku model is in the discovery but not ticked, which isn't enough. In the last the purpose
  // model is ticked, so only the desktop client's own rule is left to refuse it.
  const Case cases[] = {
      {"an earlier discovery's id", record.id, {"claude-sonnet-4-5"}, {}, kExpired},
      {"a wrong id before a bad selection", record.id, {}, {}, kExpired},
      {"the id compared byte for byte", later.id + " ", {"claude-sonnet-4-5"}, {}, kExpired},
      {"selection before the options", later.id, {}, {{"haiku", "nope"}}, kBadCount},
      {"purpose model not ticked",
       later.id,
       {"claude-sonnet-4-5"},
       {{"haiku", "claude-haiku-4-5"}},
       kBadPurposeModel},
      {"client's own option rule",
       later.id,
       {"claude-sonnet-4-5"},
       {{"haiku", "claude-sonnet-4-5"}},
       "Claude 桌面版不读取 Claude Code 的用途模型与 Artifact 开关。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionInput input;
    input.discovery_id = c.id;
    input.selected_models = c.selected;
    input.default_model = "claude-sonnet-4-5";
    input.options.claude_models = c.purpose;
    // The clock hasn't moved since the record was made, so kExpired can only come from the id
    // here.
    auto plan = validate_selection(later, input, clock);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), c.sentence);
  }
}

TEST(ValidateSelection, PlanTakesModeAndOptions) {
  FakeClock clock;
  const DiscoveryRecord record = record_for(Client::ClaudeVscode, clock);
  SelectionInput input = input_for(record);
  input.tool_search = ToolSearchMode::Disabled;
  // The subagent model is one of the two ticked by input_for(), and this client accepts purpose
  // models, unlike the desktop one above.
  input.options.claude_models = {{"subagent", "claude-haiku-4-5"}};
  input.options.artifact_mode = ArtifactMode::Enabled;
  auto plan = validate_selection(record, input, clock);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->tool_search, ToolSearchMode::Disabled);
  EXPECT_EQ(plan->options, input.options);
  EXPECT_EQ(plan->client, Client::ClaudeVscode);
  EXPECT_EQ(plan->api_key, "sk-test");
  EXPECT_EQ(plan->capabilities.unverified_warning, "unchecked");
}

// The commands answer from the slot under its lock; a valid selection goes on to the preview or import.
class SelectionCommands : public ::testing::Test {
 protected:
  testing::TempDir home;
  testing::PlatformFakes fakes;
  AppState state{fakes.with(), build_locations_under(home.path())};
  Runtime runtime;

  // Puts a record of the chosen age into the slot, replacing any earlier one, and returns a
  // selection that matches it.
  SelectionInput store_discovery(platform::Clock::MonotonicTime created) {
    DiscoveryRecord record = record_for(Client::Claude, FakeClock());
    record.created = created;
    // Has to come before the move below, which takes the record's contents away.
    SelectionInput input = input_for(record);
    *state.discovery.lock() = std::move(record);
    return input;
  }

  // A braced list is evaluated from left to right, so the preview runs first. The other way round,
  // a successful import would leave it no discovery to answer from.
  std::vector<Result<Json>> run_both(const SelectionInput& input) {
    return {preview_config(state, runtime, input), import_config(state, input)};
  }
};

TEST_F(SelectionCommands, NoDiscoveryHeld) {
  // The selection is empty as well, but the missing discovery is what gets reported.
  SelectionInput input;
  input.discovery_id = "1-1";
  for (const auto& answer : run_both(input)) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "请先获取可用模型。");
  }
}

TEST_F(SelectionCommands, ExpiredAndValidSelections) {
  // One second past the limit of 900.
  SelectionInput input = store_discovery(std::chrono::steady_clock::now() - 901s);
  for (const auto& answer : run_both(input)) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), kExpired);
  }
  // A fresh record, so that the cleared selection is refused for its count and not for the age of
  // the discovery.
  input = store_discovery(std::chrono::steady_clock::now());
  input.selected_models.clear();
  for (const auto& answer : run_both(input)) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), kBadCount);
  }
  // Failed checks leave the discovery where it was.
  EXPECT_TRUE(state.discovery.lock()->has_value());
  input = store_discovery(std::chrono::steady_clock::now());
  auto answers = run_both(input);
  // A valid selection is previewed from the stored discovery: its route-check warning comes along.
  ASSERT_TRUE(answers[0].has_value()) << answers[0].error();
  EXPECT_NE(std::ranges::find((*answers[0])["warnings"], Json("unchecked")), (*answers[0])["warnings"].end());
  // The import of it succeeds and uses the discovery up.
  ASSERT_TRUE(answers[1].has_value()) << answers[1].error();
  // Preview and import must warn of the same things for the same selection.
  EXPECT_EQ((*answers[1])["warnings"], (*answers[0])["warnings"]);
  EXPECT_FALSE(state.discovery.lock()->has_value());
  // The import gave the operation flag back on its way out.
  EXPECT_TRUE(begin_operation(state).has_value());
}

TEST_F(SelectionCommands, PoisonedSlot) {
  // The slot is filled with a valid discovery first, so the answer comes from the poisoned lock
  // and not from an empty slot. Storing afterwards would have to go through that lock.
  SelectionInput input = store_discovery(std::chrono::steady_clock::now());
  testing::poison(state.discovery);
  for (const auto& answer : run_both(input)) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "模型列表状态异常。");
  }
}

TEST_F(SelectionCommands, ImportWaitsForTheOperationFlag) {
  SelectionInput input = store_discovery(std::chrono::steady_clock::now());
  // Held until the test ends. The selection is valid, so the flag is the only thing in the
  // import's way.
  auto busy = begin_operation(state);
  ASSERT_TRUE(busy.has_value());
  auto answer = import_config(state, input);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "正在处理另一个操作，请稍候。");
}

}  // namespace
}  // namespace quillmark::app
