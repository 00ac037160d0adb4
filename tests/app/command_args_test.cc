/*
 * Checks how command arguments are decoded from JSON into typed inputs, and the exact wording of
 * each refusal. Inputs may come as objects with named fields or as arrays in field order, and both
 * forms are tried. The refusal table goes through parse_discovery_input or parse_selection_input
 * by command name, and a separate test makes sure that no refusal repeats the API key. The last
 * tests cover single arguments and the ids of the clients.
 */
#include "app/command_args.h"

#include <gtest/gtest.h>

#include "formats/json/json_reader.h"

namespace quillmark::app {
namespace {

// Arguments as the bridge reads them: a repeated key stays a member of its own.
Json parse(std::string_view text) {
  // A reader that merged repeated keys would hide them from the decoders, and the duplicate-field
  // refusals below could not be tested.
  auto parsed = formats::json::parse_json_keeping_repeats(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  // A text that does not parse has already failed the test; the null value only lets the caller
  // carry on.
  return parsed ? parsed->value : Json();
}

TEST(CommandArgs, SelectionInputDefaultsAndFullForm) {
  // Only the three required fields are given, so `toolSearch` and `options` must come out as their
  // defaults.
  auto minimal = parse_selection_input(
      parse(R"({"input":{"discoveryId":"1-1","selectedModels":["a","b"],"defaultModel":"a"}})"),
      "preview_config");
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  EXPECT_EQ(minimal->discovery_id, "1-1");
  EXPECT_EQ(minimal->selected_models, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(minimal->tool_search, ToolSearchMode::Auto);
  EXPECT_EQ(minimal->options, SetupOptions{});

  // Every optional field is given a value other than its default, so one that was skipped in
  // decoding would show. The empty model list is accepted at this stage.
  auto full = parse_selection_input(
      parse(R"({"input":{"discoveryId":"x","selectedModels":[],"defaultModel":"d","toolSearch":"enabled",
               "options":{"webSearch":"live","claudeModels":{"sonnet":"s","haiku":"h"},"artifactMode":"disabled"}}})"),
      "import_config");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->tool_search, ToolSearchMode::Enabled);
  EXPECT_EQ(full->options.web_search, WebSearchMode::Live);
  EXPECT_EQ(full->options.artifact_mode, ArtifactMode::Disabled);
  // The JSON names "sonnet" first, so finding "haiku" at the front shows that the order comes from
  // the map and not from the input.
  ASSERT_EQ(full->options.claude_models.size(), 2u);
  EXPECT_EQ(full->options.claude_models.begin()->first, "haiku");  // held in role-name order
}

TEST(CommandArgs, PositionalRecordForm) {
  // The array is read in the order client, apiKey, baseUrl, and all three are required: the
  // refusal table has the same form with two and with four elements.
  auto discovery =
      parse_discovery_input(parse(R"({"input":["codex-desktop","k","https://h"]})"), "discover_models");
  ASSERT_TRUE(discovery.has_value()) << discovery.error();
  EXPECT_EQ(discovery->client, Client::CodexDesktop);
  EXPECT_EQ(discovery->base_url, "https://h");

  // Three of the five elements are enough, since the two left out, `toolSearch` and `options`,
  // have defaults.
  auto selection = parse_selection_input(parse(R"({"input":["id",["m"],"m"]})"), "preview_config");
  ASSERT_TRUE(selection.has_value()) << selection.error();
  EXPECT_EQ(selection->tool_search, ToolSearchMode::Auto);

  // Options are positional too, in the order claudeModels, artifactMode, webSearch. Here the third
  // is left out and falls back to Preserve.
  auto options = decode_setup_options(parse(R"([{"opus":"o"},"enabled"])"));
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_EQ(options->artifact_mode, ArtifactMode::Enabled);
  EXPECT_EQ(options->web_search, WebSearchMode::Preserve);
}

// One refused call: the command picks the parser, `args` is the JSON as it arrives, and `text` is
// the complete message expected.
struct Refusal {
  const char* command;
  const char* args;
  const char* text;
};

TEST(CommandArgs, RefusalsNameKeyCommandAndReason) {
  // When several things are wrong, one is reported. An empty input lacks all three fields and
  // names `client`, the first; the one with only `selectedModels` and `toolSearch` names
  // `discoveryId`, though `defaultModel` is missing as well. Variants are matched with their case,
  // so "Claude" is unknown. An unknown field is refused, not ignored, and its message lists the
  // fields that are known.
  const Refusal cases[] = {
      {"discover_models", R"({"input":{"client":"claude","baseUrl":"https://h"}})",
       "invalid args `input` for command `discover_models`: missing field `apiKey`"},
      {"discover_models", R"({})",
       "invalid args `input` for command `discover_models`: command discover_models missing required key "
       "input"},
      {"discover_models", R"({"input":{}})",
       "invalid args `input` for command `discover_models`: missing field `client`"},
      {"discover_models", R"({"input":{"client":"Claude","apiKey":"k","baseUrl":"u"}})",
       "invalid args `input` for command `discover_models`: unknown variant `Claude`, expected one of "
       "`claude`, "
       "`codex`, `claude-desktop`, `claude-vscode` or `codex-desktop`"},
      {"discover_models", R"({"input":{"client":"claude","apiKey":5,"baseUrl":"u"}})",
       "invalid args `input` for command `discover_models`: invalid type: integer, expected a string"},
      {"discover_models", R"({"input":["claude","k"]})",
       "invalid args `input` for command `discover_models`: invalid length 2, expected struct DiscoveryInput "
       "with 3 "
       "elements"},
      {"discover_models", R"({"input":["claude","k","u","x"]})",
       "invalid args `input` for command `discover_models`: invalid length 4, expected fewer elements in "
       "array"},
      {"preview_config",
       R"({"input":{"client":"claude","discoveryId":"x","selectedModels":[],"defaultModel":"m"}})",
       "invalid args `input` for command `preview_config`: unknown field `client`, expected one of "
       "`discoveryId`, "
       "`selectedModels`, `defaultModel`, `toolSearch` or `options`"},
      {"preview_config", R"({"input":{"discoveryId":"x","selectedModels":"m","defaultModel":"m"}})",
       "invalid args `input` for command `preview_config`: invalid type: string, expected a sequence"},
      {"preview_config", R"({"input":{"discoveryId":"x","selectedModels":[1],"defaultModel":"m"}})",
       "invalid args `input` for command `preview_config`: invalid type: integer, expected a string"},
      {"import_config",
       R"({"input":{"discoveryId":"x","selectedModels":[],"defaultModel":"m","toolSearch":"on"}})",
       "invalid args `input` for command `import_config`: unknown variant `on`, expected one of `auto`, "
       "`disabled` or "
       "`enabled`"},
      {"import_config",
       R"({"input":{"discoveryId":"x","selectedModels":[],"defaultModel":"m","options":{"webSearch":"off"}}})",
       "invalid args `input` for command `import_config`: unknown variant `off`, expected one of `preserve`, "
       "`disabled`, `cached` or `live`"},
      {"import_config",
       R"({"input":{"discoveryId":"x","selectedModels":[],"defaultModel":"m","options":{"extra":1}}})",
       "invalid args `input` for command `import_config`: unknown field `extra`, expected one of "
       "`claudeModels`, "
       "`artifactMode` or `webSearch`"},
      {"import_config",
       R"({"input":{"discoveryId":"x","selectedModels":[],"defaultModel":"m","options":{"claudeModels":{"opus":1}}}})",
       "invalid args `input` for command `import_config`: invalid type: integer, expected a string"},
      {"import_config", R"({"input":{"selectedModels":[],"toolSearch":"auto"}})",
       "invalid args `input` for command `import_config`: missing field `discoveryId`"},
      // A repeat inside the positional form's options, and an unknown field named before its repeat.
      {"preview_config", R"({"input":["x",["m"],"m","auto",{"webSearch":"live","webSearch":"live"}]})",
       "invalid args `input` for command `preview_config`: duplicate field `webSearch`"},
      {"discover_models", R"({"input":{"x":1,"client":"claude","x":2}})",
       "invalid args `input` for command `discover_models`: unknown field `x`, expected one of `client`, "
       "`apiKey` or `baseUrl`"},
      {"import_config", R"({"input":null})",
       "invalid args `input` for command `import_config`: invalid type: null, expected struct "
       "SelectionInput"},
  };
  for (const auto& c : cases) {
    // Names the failing row by its JSON, since all rows share the same checks.
    SCOPED_TRACE(c.args);
    const Json args = parse(c.args);
    const std::string command = c.command;
    std::string error;
    // Only discover_models has an input of its own; preview_config and import_config both take a
    // SelectionInput and differ in the command name that the message carries.
    if (command == "discover_models") {
      auto r = parse_discovery_input(args, command);
      ASSERT_FALSE(r.has_value());
      error = r.error();
    } else {
      auto r = parse_selection_input(args, command);
      ASSERT_FALSE(r.has_value());
      error = r.error();
    }
    // The whole text is compared, so a change of wording in the decoders, even in punctuation, has
    // to be made in the table too.
    EXPECT_EQ(error, c.text);
  }
}

TEST(CommandArgs, RefusalNeverEchoesTheKey) {
  // Each input fails in its own way while a key is present: an unknown client, a missing client,
  // an unknown field, a wrong type after the key, a wrong type for the key itself, and a repeated
  // key. In the last two the offending value is the key, where a message that quoted the value
  // would give it away.
  const char* inputs[] = {
      R"({"input":{"client":"nope","apiKey":"sk-SECRET-1","baseUrl":"u"}})",
      R"({"input":{"apiKey":"sk-SECRET-1","baseUrl":"u"}})",
      R"({"input":{"client":"claude","apiKey":"sk-SECRET-1","baseUrl":"u","x":1}})",
      R"({"input":["claude","sk-SECRET-1",7]})",
      R"({"input":{"client":"claude","apiKey":["sk-SECRET-1"],"baseUrl":"u"}})",
      R"({"input":{"client":"claude","apiKey":"sk-SECRET-1","baseUrl":"u","apiKey":"sk-SECRET-2"}})",
  };
  for (const char* input : inputs) {
    auto r = parse_discovery_input(parse(input), "discover_models");
    // An input that was accepted would prove nothing about the message, so the refusal is required
    // first.
    ASSERT_FALSE(r.has_value()) << input;
    // Searches for the part that all the sample keys share, so either key of the repeated pair is
    // found, and a shortened echo that still holds it as well.
    EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << r.error();
  }
}

TEST(CommandArgs, RestoreArguments) {
  EXPECT_EQ(*parse_client_argument(parse(R"({"client":"codex-desktop"})"), "restore_config"),
            Client::CodexDesktop);
  // Ids are matched with their case here as well, as in the `client` field of a discovery input.
  EXPECT_FALSE(parse_client_argument(parse(R"({"client":"Claude"})"), "restore_config").has_value());
  EXPECT_EQ(*parse_text_argument(parse(R"({"reviewId":"abc"})"), "restore_config", "reviewId"), "abc");
  // The text "true" is not converted: only a JSON boolean is accepted, so a setting that allows
  // overwriting cannot be switched on by a string.
  auto overwrite =
      parse_bool_argument(parse(R"({"overwriteModified":"true"})"), "restore_config", "overwriteModified");
  ASSERT_FALSE(overwrite.has_value());
  // The message names the argument itself where the other refusals name `input`, because this
  // command takes its arguments at the top level.
  EXPECT_EQ(overwrite.error(),
            "invalid args `overwriteModified` for command `restore_config`: invalid type: string, expected a "
            "boolean");
}

TEST(CommandArgs, ClientIdsRoundTrip) {
  // Lists each client with its id written out, so a changed id fails even if writing and reading
  // still agree with each other.
  const std::pair<Client, const char*> ids[] = {{Client::Claude, "claude"},
                                                {Client::Codex, "codex"},
                                                {Client::ClaudeDesktop, "claude-desktop"},
                                                {Client::ClaudeVscode, "claude-vscode"},
                                                {Client::CodexDesktop, "codex-desktop"}};
  for (const auto& [client, id] : ids) {
    EXPECT_EQ(client_id(client), id);
    // Written as a JSON string value and read back from the JSON text.
    auto decoded = decode_client(parse(Json(client_id(client)).dump()));
    // Required before the value is read below; the output names the id, as there is no trace for
    // the row.
    ASSERT_TRUE(decoded.has_value()) << id << ": " << decoded.error();
    EXPECT_EQ(*decoded, client);
  }
  // The label is a text for display and differs from the id "claude-vscode"; it is not something
  // decode_client is asked to read here.
  EXPECT_EQ(client_label(Client::ClaudeVscode), "Claude Code · VS Code");
  // The right letters in the wrong case are still refused.
  EXPECT_FALSE(decode_client(parse(R"("CLAUDE")")).has_value());
}

}  // namespace
}  // namespace quillmark::app
