/*
 * Sends commands by name through dispatch_command and checks the answers that come back: unknown
 * names, arguments that do not decode, the one-operation-at-a-time flag and the discovery slot in
 * AppState. The call helper turns the asynchronous reply into a plain value, so each test reads as
 * a sequence of requests against one state. The last two tests run the qmdev program as a child
 * process instead and judge it by its exit code and output.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <future>

#include "formats/json/json_reader.h"
#include "support/fake_platform.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillmark::app {
namespace {

// answer means something only when known is true; for an unknown name it stays
// default-constructed.
struct Call {
  bool known = false;
  CommandAnswer answer;
};

// Blocks until the command's callback has delivered its answer. For an unknown name the future is
// not read, because no callback would fulfil the promise and the wait would never end. args must
// be well-formed JSON.
Call call(AppState& state, Runtime& runtime, std::string_view name, std::string_view args) {
  auto parsed = formats::json::parse_json_strict(args);
  EXPECT_TRUE(parsed.has_value());
  std::promise<CommandAnswer> answered;
  auto future = answered.get_future();
  Call out;
  out.known = dispatch_command(state, runtime, name, parsed->value,
                               [&answered](CommandAnswer a) { answered.set_value(std::move(a)); });
  if (out.known) out.answer = future.get();
  return out;
}

TEST(Dispatcher, UnknownNameIsNotHandled) {
  testing::PlatformFakes fakes;
  AppState state(fakes.with(), build_locations_under("/nonexistent/home"));
  Runtime runtime(1, 1);
  // Names match exactly: a capital letter, a trailing space or an empty name is as unknown as
  // "nope".
  for (const char* name : {"nope", "App_status", "app_status ", ""}) {
    auto c = call(state, runtime, name, "{}");
    EXPECT_FALSE(c.known) << name;
  }
  EXPECT_EQ(command_not_found_text("nope"), "Command nope not found");
}

TEST(Dispatcher, DecodingFailureRunsNoBodyAndTakesNoFlag) {
  testing::PlatformFakes fakes;
  AppState state(fakes.with(), build_locations_under("/nonexistent/home"));
  Runtime runtime(2, 2);
  auto c = call(state, runtime, "discover_models", R"({"input":{"client":"claude","baseUrl":"https://h"}})");
  ASSERT_TRUE(c.known);
  ASSERT_FALSE(c.answer.has_value());
  EXPECT_EQ(c.answer.error(), "invalid args `input` for command `discover_models`: missing field `apiKey`");
  // An operation can still begin, so the failed decoding left the flag free. The result is a
  // temporary, so this check does not keep the flag either.
  EXPECT_TRUE(begin_operation(state).has_value());

  // restore_config takes its fields at the top level, so the error names `reviewId` itself, where
  // discover_models above blames the whole `input`.
  auto r = call(state, runtime, "restore_config", R"({"client":"claude","overwriteModified":false})");
  ASSERT_FALSE(r.answer.has_value());
  EXPECT_EQ(
      r.answer.error(),
      "invalid args `reviewId` for command `restore_config`: command restore_config missing required key "
      "reviewId");
}

TEST(Dispatcher, GuardedCommandsMeetTheFlag) {
  testing::PlatformFakes fakes;
  AppState state(fakes.with(), build_locations_under("/nonexistent/home"));
  Runtime runtime(2, 2);
  // Must stay in scope through the loop: the flag is taken for as long as this value lives.
  auto held = begin_operation(state);
  ASSERT_TRUE(held.has_value());
  // Each set of arguments decodes, so the refusal comes from the flag. Values such as the base URL
  // "u" or an empty model list are not complained about, since the flag is met first.
  for (auto [name, args] :
       {std::pair{"discover_models", R"({"input":{"client":"claude","apiKey":"k","baseUrl":"u"}})"},
        std::pair{"import_config", R"({"input":{"discoveryId":"x","selectedModels":[],"defaultModel":"m"}})"},
        std::pair{"restore_config", R"({"client":"codex","reviewId":"r","overwriteModified":true})"}}) {
    auto c = call(state, runtime, name, args);
    ASSERT_TRUE(c.known);
    ASSERT_FALSE(c.answer.has_value());
    EXPECT_EQ(c.answer.error(), "正在处理另一个操作，请稍候。") << name;
  }
}

TEST(Dispatcher, KeyRuleFailureEmptiesTheSlotAndReleasesTheFlag) {
  testing::PlatformFakes fakes;
  AppState state(fakes.with(), build_locations_under("/nonexistent/home"));
  Runtime runtime(2, 2);
  // Fills the slot beforehand, so that finding it empty later proves the failed discovery cleared
  // it.
  state.discovery.lock()->emplace(create_discovery_record({}, platform::Clock::system()));
  // "a b" decodes as a string and fails only at the key rule, after the flag was taken.
  auto c = call(state, runtime, "discover_models",
                R"({"input":{"client":"claude","apiKey":"a b","baseUrl":"u"}})");
  ASSERT_FALSE(c.answer.has_value());
  EXPECT_EQ(c.answer.error(), "请粘贴完整的 API 密钥，密钥中不能包含空格或换行。");
  EXPECT_FALSE(state.discovery.lock()->has_value());
  EXPECT_TRUE(begin_operation(state).has_value());

  // With the slot empty, the preview asks for a discovery first, whatever id it is given.
  auto p = call(state, runtime, "preview_config",
                R"({"input":{"discoveryId":"x","selectedModels":["m"],"defaultModel":"m"}})");
  ASSERT_FALSE(p.answer.has_value());
  EXPECT_EQ(p.answer.error(), "请先获取可用模型。");
}

TEST(Qmdev, UnknownCommandPrintsTheShellTextAndExitsOne) {
  testing::TempDir home;
  auto r = testing::run_process({QM_QMDEV_PATH, "call", "nope", "{}"}, {{"HOME", home.path().string()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Command nope not found\n");
}

TEST(Qmdev, LocationsFollowTheEnvironment) {
  testing::TempDir home;
  // The empty CLAUDE_CONFIG_DIR counts as not set, so claude_dir falls back to .claude under HOME,
  // while the absolute CODEX_HOME is used as it stands.
  auto ok = testing::run_process({QM_QMDEV_PATH, "locations"}, {{"HOME", home.path().string()},
                                                                {"CODEX_HOME", "/opt/codex"},
                                                                {"CLAUDE_CONFIG_DIR", ""},
                                                                {"LOCALAPPDATA", testing::kUnset},
                                                                {"APPDATA", testing::kUnset},
                                                                {"XDG_DATA_HOME", testing::kUnset},
                                                                {"XDG_CONFIG_HOME", testing::kUnset}});
  ASSERT_EQ(ok.exit_code, 0) << ok.out;
  auto parsed = formats::json::parse_json_strict(ok.out);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->value["codex_dir"], "/opt/codex");
  EXPECT_EQ(parsed->value["claude_dir"], home.path().string() + "/.claude");
  EXPECT_EQ(parsed->value["data_dir"], home.path().string() + "/.quillmark");

  // A relative APPDATA is refused rather than resolved against the working directory.
  auto bad = testing::run_process({QM_QMDEV_PATH, "locations"},
                                  {{"HOME", home.path().string()}, {"APPDATA", "relative"}});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "APPDATA 必须是绝对路径。\n");
  // Covers both runs, which share this home: listing locations creates no folders, whether it
  // succeeds or fails.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace quillmark::app
