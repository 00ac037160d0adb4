/*
 * Exercises the state that commands share: the busy flag that lets one operation run at a time,
 * and the slot that holds a model discovery. Both sit behind locks that can be poisoned, and the
 * tests check that a poisoned one gives a sentence instead of an exception. The record tests then
 * check how ids are made and which fields reach the JSON answer.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/poisoned_lock.h"
#include "support/fake_platform.h"

namespace quillmark::app {
namespace {

// Shared by the tests here; make_state builds a fresh AppState each time, so no flag or slot
// carries over.
testing::PlatformFakes fakes;

AppState make_state() {
  return AppState(fakes.with(), build_locations_under("/home/u"));
}

TEST(OperationFlag, SecondCommandRefusedUntilReleased) {
  AppState state = make_state();
  auto first = begin_operation(state);
  ASSERT_TRUE(first.has_value());
  auto second = begin_operation(state);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "正在处理另一个操作，请稍候。");
  first->release();
  first->release();  // idempotent
  EXPECT_TRUE(begin_operation(state).has_value());
}

TEST(OperationFlag, ReleasedWhenTheGuardIsDroppedOnAnyPath) {
  AppState state = make_state();
  // The throw leaves the scope without a call to release, so only the guard's destructor can clear
  // the flag.
  EXPECT_THROW(
      {
        auto guard = begin_operation(state);
        ASSERT_TRUE(guard.has_value());
        throw std::runtime_error("interrupted");
      },
      std::runtime_error);
  auto again = begin_operation(state);
  EXPECT_TRUE(again.has_value());
  // A moved guard releases once, from its new owner.
  OperationGuard moved = std::move(*again);
  // Moving must not release the flag, or this second operation would get in.
  EXPECT_FALSE(begin_operation(state).has_value());
  moved.release();
  EXPECT_TRUE(begin_operation(state).has_value());
}

TEST(OperationFlag, PoisonedByAnExceptionWhileHeldAndReportedNotFatal) {
  AppState state = make_state();
  testing::poison(state.busy);
  auto refused = begin_operation(state);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "配置器状态异常，请重新打开。");
}

TEST(OperationFlag, PoisonedLockKeepsTheFlagOnRelease) {
  AppState state = make_state();
  auto guard = begin_operation(state);
  ASSERT_TRUE(guard.has_value());
  testing::poison(state.busy);
  guard->release();
  // A poisoned lock still hands out its value, which lets the test see that the flag stayed true.
  auto busy = state.busy.lock();
  EXPECT_TRUE(busy.poisoned());
  EXPECT_TRUE(*busy);
}

TEST(DiscoverySlot, PoisonedSlotGivesItsSentence) {
  AppState state = make_state();
  // Succeeds on a healthy slot, so the refusal below comes from the poisoning alone.
  EXPECT_TRUE(clear_discovery(state).has_value());
  testing::poison(state.discovery);
  auto cleared = clear_discovery(state);
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error(), "模型列表状态异常。");
}

TEST(DiscoveryRecord, IdsCountUpAndCarryTheClock) {
  testing::FakeClock clock;
  clock.nanos = 1765000000123456789ULL;
  clock.now = platform::Clock::MonotonicTime(std::chrono::seconds(5));
  auto a = create_discovery_record({}, clock);
  auto b = create_discovery_record({}, clock);
  const auto dash = a.id.find('-');
  ASSERT_NE(dash, std::string::npos);
  EXPECT_EQ(a.id.substr(0, dash), "1765000000123456789");
  // The clock stands still, so only the counter tells the two ids apart. They are compared with
  // each other, not with a fixed start, since other tests here create records too.
  EXPECT_EQ(std::stoull(b.id.substr(dash + 1)), std::stoull(a.id.substr(dash + 1)) + 1);
  EXPECT_EQ(a.created, platform::Clock::MonotonicTime(std::chrono::seconds(5)));
}

TEST(DiscoveryRecord, ResultShape) {
  gateway::DiscoveryData data;
  data.api_key = "sk-secret";
  data.base_url = "https://example.test";
  data.client = Client::ClaudeVscode;
  data.models = {{"m1", "Model One"}};
  data.capabilities.unverified_warning = "w";
  data.capabilities.models["b"].messages.status = gateway::State::Supported;
  // Naming the key is enough to insert it, with "unknown" and an empty reason. It goes in after
  // "b" but is printed before it.
  data.capabilities.models["a"];
  auto record = create_discovery_record(std::move(data), platform::Clock::system());
  // Neither `api_key` nor `unverified_warning` has a place in the expected text.
  const std::string text = build_discovery_result(record).dump();
  EXPECT_EQ(
      text,
      R"({"discoveryId":")" + record.id +
          R"(","client":"claude-vscode","baseUrl":"https://example.test","models":[{"id":"m1","name":"Model One"}],"capabilities":{"models":{"a":{"messages":{"status":"unknown","reason":""},"claude_tool_search":{"status":"unknown","reason":""}},"b":{"messages":{"status":"supported","reason":""},"claude_tool_search":{"status":"unknown","reason":""}}}}})");
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
}

}  // namespace
}  // namespace quillmark::app
