// qmdev codex-catalog, qmdev claude-env.
#include <iostream>
#include <optional>

#include "app/command_args.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "gateway/catalog_merge.h"
#include "gateway/claude_env.h"
#include "gateway/codex_catalog.h"
#include "qmdev.h"
#include "qmdev_plan.h"

namespace {

using qmdev::refuse;
using quillmark::Json;

// Fails in two ways: a file that cannot be read ends the process inside read_file_or_exit, while
// malformed JSON comes back as nothing, with `error` set to the path and the reader's message.
// `error` is left alone on success.
std::optional<Json> read_json_file(const std::string& path, std::string& error) {
  auto parsed = quillmark::formats::json::parse_json_strict(qmdev::read_file_or_exit(path));
  if (!parsed) {
    error = path + ": " + parsed.error().message;
    return std::nullopt;
  }
  return std::move(parsed->value);
}

// MODEL-LIST.json ID... [--earlier FILE] [--cache FILE] [--merge]: the built catalogue, or with any of the
// options the catalogue as the import would write it after the merge.
int codex_catalog(const std::vector<std::string>& args) {
  if (args.empty())
    return refuse("usage: qmdev codex-catalog MODEL-LIST.json ID... [--earlier FILE] [--cache FILE]");
  std::vector<std::string> ids;
  std::optional<std::string> earlier;
  std::optional<std::string> cache;
  bool merge = false;
  // Options and ids may be mixed after the model list: `list.json a --cache c.json b` gives ids a
  // and b, the text of c.json in `cache`, and a merge.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--earlier" || args[i] == "--cache") && i + 1 < args.size()) {
      (args[i] == "--earlier" ? earlier : cache) = qmdev::read_file_or_exit(args[i + 1]);
      // Naming either file asks for the merge by itself; --merge is needed only to merge with
      // neither, when both optionals go in empty.
      merge = true;
      // Steps over the file name, which would otherwise be collected as a model id.
      ++i;
    } else if (args[i] == "--merge") {
      merge = true;
    } else {
      ids.push_back(args[i]);
    }
  }
  std::string error;
  auto model_list = read_json_file(args[0], error);
  if (!model_list) return refuse(error);
  auto built = quillmark::gateway::build_model_catalog(*model_list, ids);
  if (!built) return refuse(built.error());
  // Without a merge the built catalogue is printed as it is; the same value is what the merge
  // starts from.
  if (!merge) {
    std::cout << *built << "\n";
    return 0;
  }
  auto merged = quillmark::gateway::merge_model_catalog(*built, earlier, cache);
  if (!merged) return refuse(merged.error());
  std::cout << *merged << "\n";
  return 0;
}

int claude_env(const std::vector<std::string>& args) {
  if (args.size() != 1) return refuse("usage: qmdev claude-env PLAN.json");
  // Defined further down, outside the unnamed namespace, because other subcommands link to it
  // through qmdev_plan.h.
  auto input = qmdev::read_plan_file(args[0]);
  if (!input) return refuse(input.error());
  Json block = Json::object();
  for (const auto& [name, value] : quillmark::gateway::build_claude_env(input->plan, input->tool_search)) {
    block[name] = value;
  }
  std::cout << quillmark::formats::json::write_json_pretty(block) << "\n";
  return 0;
}

}  // namespace

namespace qmdev {

// Works in three stages: parse the file, decode each member into the plan, then check the options
// against the finished plan. An unreadable file still exits the process; other refusals come back
// as text for the caller to print.
quillmark::Result<PlanFile> read_plan_file(const std::string& path) {
  std::string error;
  auto input = read_json_file(path, error);
  if (!input) return quillmark::fail(error);
  if (!input->is_object()) return quillmark::fail("PLAN.json: expected an object");
  PlanFile file;
  // An alias into `file`, so filling `plan` fills what is returned.
  quillmark::gateway::SelectionPlan& plan = file.plan;
  // value() falls back to its default only when the key is absent; a present member of the wrong
  // type throws. So a plan without "apiKey" gets an empty key, while {"apiKey": 5} or {"apiKey":
  // null} lands in the catch below and is refused.
  try {
    // Fetched as raw JSON, so that decode_client judges the type as well as the name and its
    // refusal carries the "client: " prefix. A plan that names no client is read as one for
    // claude.
    auto client = quillmark::app::decode_client(input->value("client", Json("claude")));
    if (!client) return quillmark::fail("client: " + client.error());
    plan.client = *client;
    plan.api_key = input->value("apiKey", "");
    plan.base_url = input->value("baseUrl", "");
    plan.selected_models = input->value("selectedModels", std::vector<std::string>());
    plan.default_model = input->value("defaultModel", "");
    auto options = quillmark::app::decode_setup_options(input->value("options", Json::object()));
    if (!options) return quillmark::fail("options: " + options.error());
    plan.options = *options;
    file.tool_search = input->value("toolSearch", false);
  } catch (const Json::exception& wrong) {
    return quillmark::fail(std::string("PLAN.json: ") + wrong.what());
  }
  // Must stay last: the check takes the whole plan, so client, models and the rest have to be
  // filled in by now.
  if (auto accepted = quillmark::gateway::check_setup_options(plan.options, plan); !accepted) {
    return quillmark::fail(accepted.error());
  }
  return file;
}

}  // namespace qmdev

namespace {

// These stand in the same unnamed namespace as the handlers above, reopened after read_plan_file,
// which is why the handlers can be named here.
qmdev::Registration register_codex_catalog("codex-catalog",
                                           "MODEL-LIST.json ID... [--earlier FILE] [--cache FILE] [--merge]",
                                           &codex_catalog);
qmdev::Registration register_claude_env("claude-env", "PLAN.json", &claude_env);

}  // namespace
