// A field given twice in a call's arguments is refused before any work, whatever command it is sent to and
// however deep in the record it sits: no request reaches the station, no file is written, the stored
// discovery stays and the operation flag is free. Each call below is one that would run if the repeat
// were taken with its last value (both values are valid).
#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.h"
#include "app/import_fixture.h"
#include "formats/json/json_reader.h"

namespace quillmark::app {
namespace {

class DuplicateFields : public testing::ImportTest {
 protected:
  DuplicateFields() { runtime.set_http_options(network); }

  // The call as the bridge reads it from the page, through the dispatcher.
  CommandAnswer call(std::string_view name, const std::string& args) {
    auto parsed = formats::json::parse_json_keeping_repeats(args);
    EXPECT_TRUE(parsed.has_value()) << args;
    if (!parsed) return fail("unreadable");
    std::promise<CommandAnswer> answered;
    auto future = answered.get_future();
    const bool known = dispatch_command(state, runtime, name, parsed->value,
                                        [&answered](CommandAnswer a) { answered.set_value(std::move(a)); });
    EXPECT_TRUE(known) << name;
    if (!known) return fail("unknown");
    return future.get();
  }

  std::string stored_id() {
    auto slot = state.discovery.lock();
    return slot->has_value() ? (*slot)->id : std::string();
  }
};

struct Row {
  const char* command;
  std::string args;
  const char* text;
};

std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [mark, value] : values) text = testing::replace_all(std::move(text), mark, value);
  return text;
}

TEST_F(DuplicateFields, EveryCommandRefusesARepeatedFieldBeforeAnyWork) {
  put(path_of(store::EntryKind::ClaudeSettings), "{\n  \"theme\": \"dark\"\n}\n");
  const testing::Selection claude = testing::golden_selection(Client::Claude);
  // An import first, so that there is a restore point; then the discovery the calls below name.
  auto imported = import(claude);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  auto id = discover(claude);
  ASSERT_TRUE(id.has_value()) << id.error();
  const Json point = restore_point(Client::Claude);
  ASSERT_TRUE(point["reviewId"].is_string()) << point.dump();

  const std::map<std::string, std::string> values = {
      {"$ID", *id}, {"$URL", station.base_url()}, {"$REVIEW", point["reviewId"].get<std::string>()}};
  const std::string discovery = R"("client":"claude","apiKey":"k","baseUrl":"$URL")";
  const std::string selection =
      R"("discoveryId":"$ID","selectedModels":["claude-sonnet-4-5"],"defaultModel":"claude-sonnet-4-5")";
  const auto input = [](const std::string& fields) { return R"({"input":{)" + fields + "}}"; };
  const auto twice = [](const std::string& fields) {
    return R"({"input":{)" + fields + R"(},"input":{)" + fields + "}}";
  };
  const std::string restore = R"("client":"claude","reviewId":"$REVIEW","overwriteModified":true)";
  const std::vector<Row> rows = {
      {"discover_models", input(discovery + R"(,"client":"codex")"),
       "invalid args `input` for command `discover_models`: duplicate field `client`"},
      {"discover_models", input(R"("apiKey":"sk-one",)" + discovery),
       "invalid args `input` for command `discover_models`: duplicate field `apiKey`"},
      {"discover_models", input(discovery + R"(,"baseUrl":"$URL/v1")"),
       "invalid args `input` for command `discover_models`: duplicate field `baseUrl`"},
      // The same name spelled with an escape is the same field.
      {"discover_models", input(discovery + R"(,"\u0063lient":"codex")"),
       "invalid args `input` for command `discover_models`: duplicate field `client`"},
      {"discover_models", twice(discovery),
       "invalid args `input` for command `discover_models`: duplicate field `input`"},
      {"preview_config", input(selection + R"(,"discoveryId":"$ID")"),
       "invalid args `input` for command `preview_config`: duplicate field `discoveryId`"},
      {"preview_config", input(selection + R"(,"selectedModels":["claude-opus-4-1"])"),
       "invalid args `input` for command `preview_config`: duplicate field `selectedModels`"},
      {"preview_config", input(selection + R"(,"toolSearch":"auto","toolSearch":"enabled")"),
       "invalid args `input` for command `preview_config`: duplicate field `toolSearch`"},
      {"preview_config", input(selection + R"(,"options":{},"options":{})"),
       "invalid args `input` for command `preview_config`: duplicate field `options`"},
      {"preview_config", input(selection + R"(,"options":{"webSearch":"live","webSearch":"disabled"})"),
       "invalid args `input` for command `preview_config`: duplicate field `webSearch`"},
      {"import_config", input(selection + R"(,"defaultModel":"claude-sonnet-4-5")"),
       "invalid args `input` for command `import_config`: duplicate field `defaultModel`"},
      {"import_config",
       input(selection + R"(,"options":{"artifactMode":"enabled","artifactMode":"disabled"})"),
       "invalid args `input` for command `import_config`: duplicate field `artifactMode`"},
      // A role of the model map is a field too.
      {"import_config",
       input(selection +
             R"(,"options":{"claudeModels":{"opus":"claude-opus-4-1","opus":"claude-sonnet-4-5"}})"),
       "invalid args `input` for command `import_config`: duplicate field `opus`"},
      {"import_config", twice(selection),
       "invalid args `input` for command `import_config`: duplicate field `input`"},
      {"restore_config", "{" + restore + R"(,"client":"claude"})",
       "invalid args `client` for command `restore_config`: duplicate field `client`"},
      {"restore_config", "{" + restore + R"(,"reviewId":"$REVIEW"})",
       "invalid args `reviewId` for command `restore_config`: duplicate field `reviewId`"},
      {"restore_config", R"({"overwriteModified":false,)" + restore + "}",
       "invalid args `overwriteModified` for command `restore_config`: duplicate field `overwriteModified`"},
  };

  const std::size_t requests = station.requests().size();
  const auto files = client_and_marker_files();
  for (const Row& row : rows) {
    const std::string args = replaced(row.args, values);
    auto answer = call(row.command, args);
    EXPECT_FALSE(answer.has_value()) << row.command << " " << args << " answered " << answer->dump();
    if (!answer) {
      EXPECT_EQ(answer.error(), row.text) << args;
    }
    EXPECT_EQ(station.requests().size(), requests) << args;
    EXPECT_EQ(client_and_marker_files(), files) << args;
    EXPECT_EQ(stored_id(), *id) << args;
    EXPECT_TRUE(begin_operation(state).has_value()) << args;
  }
  // Nothing of it was lost: the same discovery previews, and the restore point is unchanged.
  auto preview = call("preview_config", replaced(input(selection), values));
  EXPECT_TRUE(preview.has_value()) << preview.error();
  EXPECT_EQ(restore_point(Client::Claude), point);
}

TEST_F(DuplicateFields, CommandsWithoutArgumentsIgnoreRepeatsAsAnyKeyTheyDoNotRead) {
  for (const char* name : {"app_status", "restore_points"}) {
    auto answer = call(name, R"({"input":{"client":"claude","client":"codex"},"x":1,"x":2})");
    EXPECT_TRUE(answer.has_value()) << name << ": " << answer.error();
  }
  EXPECT_TRUE(station.requests().empty());
}

}  // namespace
}  // namespace quillmark::app
