// qmdev write-plan: what an import would write for a plan, from the client's real files; writes nothing.
#include <iostream>
#include <optional>

#include "app/client_locations.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "gateway/codex_catalog.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "qmdev.h"
#include "qmdev_plan.h"
#include "setup/import.h"
#include "store/client_file_locations.h"
#include "store/entry_kind.h"

namespace {

using quillmark::Json;
namespace store = quillmark::store;
using qmdev::refuse;

// Keeps absent text apart from empty text: no value becomes JSON null, while an empty string stays
// "".
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// PLAN.json [--models MODEL-LIST.json] [--tool-search]: the Codex catalogue is built from the station's
// model-list answer; --tool-search makes the preview's decision true whatever PLAN.json says.
int write_plan(const std::vector<std::string>& args) {
  const char* usage = "usage: qmdev write-plan PLAN.json [--models MODEL-LIST.json] [--tool-search]";
  if (args.empty()) return refuse(usage);
  std::optional<std::string> models_path;
  bool tool_search_flag = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The bounds check makes a trailing --models with no value fall through to the usage refusal.
    // The word after --models is taken as the path even if it looks like an option, and a repeated
    // --models keeps the last path.
    if (args[i] == "--models" && i + 1 < args.size()) {
      models_path = args[++i];
    } else if (args[i] == "--tool-search") {
      tool_search_flag = true;
    } else {
      return refuse(usage);
    }
  }
  auto input = qmdev::read_plan_file(args[0]);
  if (!input) return refuse(input.error());
  // A reference into input, not a copy: the catalogue stored through it below is part of the plan
  // handed to plan_client_files.
  quillmark::gateway::SelectionPlan& plan = input->plan;
  // Only Codex clients need the model list; for other clients a --models path is accepted but its
  // file is never read.
  if (quillmark::is_codex_client(plan.client)) {
    if (!models_path) return refuse("the Codex clients need --models MODEL-LIST.json");
    auto model_list = quillmark::formats::json::parse_json_strict(qmdev::read_file_or_exit(*models_path));
    if (!model_list) return refuse(*models_path + ": " + model_list.error().message);
    auto catalog = quillmark::gateway::build_model_catalog(model_list->value, plan.selected_models);
    if (!catalog) return refuse(catalog.error());
    plan.catalog_text = std::move(*catalog);
  }

  const quillmark::platform::Platform& services = qmdev::services();
  auto found = quillmark::app::discover_client_locations(services.environment);
  if (!found) return refuse(found.error());
  // The same locations feed both the planning call and the paths printed below, so each reported
  // path matches the place the plan was made for.
  auto locations = store::effective_locations(services.files, *found, plan.client);
  if (!locations) return refuse(locations.error());
  // The flag can only switch the decision on: with false in PLAN.json, --tool-search gives true,
  // and without the flag the value from the plan stands.
  auto writes = quillmark::setup::plan_client_files(services.files, *locations, plan,
                                                    tool_search_flag || input->tool_search);
  if (!writes) return refuse(writes.error());

  // Starting from an explicit array makes a plan with no writes print as an empty array instead of
  // null.
  Json answer = Json::array();
  for (const store::PlannedWrite& write : *writes) {
    Json entry = Json::object();
    entry["kind"] = store::entry_kind_name(write.kind);
    entry["path"] = quillmark::path_text(store::entry_file_path(*locations, write.kind));
    entry["old"] = text_or_null(write.old_text);
    entry["new"] = write.new_text;
    answer.push_back(std::move(entry));
  }
  std::cout << quillmark::formats::json::write_json_pretty(answer) << "\n";
  return 0;
}

qmdev::Registration register_write_plan("write-plan", "PLAN.json [--models MODEL-LIST.json] [--tool-search]",
                                        &write_plan);

}  // namespace
