// qmdev locations, qmdev call.
#include <iostream>

#include "app/client_locations.h"
#include "app/dispatcher.h"
#include "formats/json/json_reader.h"
#include "qmdev.h"
#include "qmdev_app_host.h"

namespace {

using quillmark::Json;

int print_json(const Json& value) {
  // With `replace`, bytes in a string that are not valid UTF-8 come out as U+FFFD; the default
  // handler would throw instead and the answer would be lost.
  std::cout << value.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  return 0;
}

int locations(const std::vector<std::string>&) {
  auto found = quillmark::app::discover_client_locations(qmdev::services().environment);
  if (!found) {
    std::cout << found.error() << "\n";
    return 1;
  }
  Json out = Json::object();
  out["home"] = quillmark::path_text(found->home);
  out["claude_dir"] = quillmark::path_text(found->claude_dir);
  out["claude_desktop_dir"] = quillmark::path_text(found->claude_desktop_dir);
  out["claude_threep_dir"] = quillmark::path_text(found->claude_threep_dir);
  out["vscode_settings"] = quillmark::path_text(found->vscode_settings);
  out["codex_dir"] = quillmark::path_text(found->codex_dir);
  out["data_dir"] = quillmark::path_text(found->data_dir);
  out["sandbox"] = found->sandbox;
  return print_json(out);
}

int call(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cout << "usage: qmdev call NAME [ARGS-JSON]\n";
    return 1;
  }
  // A call without ARGS-JSON sends the empty object, so `qmdev call NAME` and `qmdev call NAME {}`
  // are the same request.
  Json call_args = Json::object();
  if (args.size() > 1) {
    // The reader that session and page-host also use, so one argument text is read alike through
    // all three.
    auto parsed = quillmark::formats::json::parse_json_keeping_repeats(args[1]);
    if (!parsed) {
      std::cout << "ARGS-JSON: " << parsed.error().message << "\n";
      return 1;
    }
    call_args = std::move(parsed->value);
  }
  auto host = qmdev::AppHost::start();
  // start() has already printed the reason.
  if (!host) return 1;
  auto answer = host->call(args[0], call_args);
  // The answer has two layers: an empty optional means the dispatcher knows no such name, while a
  // result holding an error means the command was found and rejected the call.
  if (!answer) {
    std::cout << quillmark::app::command_not_found_text(args[0]) << "\n";
    return 1;
  }
  auto& result = *answer;
  if (!result) {
    std::cout << result.error() << "\n";
    return 1;
  }
  return print_json(*result);
}

// Constructed for its side effect alone: the constructor enters the subcommand, and nothing refers
// to the variable afterwards.
qmdev::Registration register_locations("locations", "", &locations);
qmdev::Registration register_call("call", "NAME [ARGS-JSON]", &call);

}  // namespace
