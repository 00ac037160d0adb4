// qmdev session: several commands on one application state, read from standard input, so that a discovery
// can be followed by a preview, an import and a restore from the command line.
#include <iostream>
#include <string>

#include "app/dispatcher.h"
#include "formats/json/json_reader.h"
#include "qmdev.h"
#include "qmdev_app_host.h"
#include "support/replace_all.h"

namespace {

using quillmark::Json;
namespace app = quillmark::app;

constexpr std::string_view kDiscoveryIdMark = "$discoveryId";

// Each line is "NAME ARGS-JSON" (the arguments may be left out); the answer is one line, "ok " and the
// compact JSON or "err " and the rejection. "$discoveryId" in the arguments stands for the id of the last
// discovery that succeeded. Exits 0 only when every line was answered ok.
int session(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cout << "usage: qmdev session < LINES\n";
    return 1;
  }
  auto host = qmdev::AppHost::start();
  if (!host) return 1;

  std::optional<std::string> discovery_id;
  bool all_ok = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.ends_with('\r')) line.pop_back();
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    const auto name_end = line.find_first_of(" \t", start);
    const std::string name = line.substr(start, name_end - start);
    std::string args_text = name_end == std::string::npos ? "" : line.substr(name_end + 1);
    if (args_text.find_first_not_of(" \t") == std::string::npos) args_text = "{}";
    if (discovery_id)
      args_text = quillmark::testing::replace_all(std::move(args_text), kDiscoveryIdMark, *discovery_id);

    auto parsed = quillmark::formats::json::parse_json_keeping_repeats(args_text);
    std::optional<app::CommandAnswer> answer;
    if (!parsed) {
      answer = quillmark::fail("ARGS-JSON: " + parsed.error().message);
    } else {
      answer = host->call(name, parsed->value);
      if (!answer) answer = quillmark::fail(app::command_not_found_text(name));
    }
    if (*answer) {
      std::cout << "ok " << (*answer)->dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
      if (name == "discover_models" && (*answer)->contains("discoveryId")) {
        discovery_id = (**answer)["discoveryId"].get<std::string>();
      }
    } else {
      all_ok = false;
      std::cout << "err " << answer->error() << std::endl;
    }
  }
  return all_ok ? 0 : 1;
}

qmdev::Registration register_session("session", "< LINES of NAME [ARGS-JSON]", &session);

}  // namespace
