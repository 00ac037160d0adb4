// qmdev station: runs the fake station for a while, to try `qmdev call discover_models` against by hand.
#include <fstream>
#include <iostream>
#include <thread>

#include "qmdev.h"
#include "support/fake_station.h"

namespace {

using quillmark::testing::FakeStation;
using quillmark::testing::StationReply;

constexpr const char* kSampleModels =
    R"({"object":"list","data":[{"id":"sample-large","display_name":"Sample Large"},{"id":"sample-small"}]})";

int station(const std::vector<std::string>& args) {
  std::string ca_out, models = kSampleModels, route;
  int seconds = 60;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--https" && has_value) {
      ca_out = args[++i];
    } else if (args[i] == "--models" && has_value) {
      models = qmdev::read_file_or_exit(args[++i]);
    } else if (args[i] == "--route" && has_value) {
      route = qmdev::read_file_or_exit(args[++i]);
    } else if (args[i] == "--seconds" && has_value) {
      seconds = std::stoi(args[++i]);
    } else {
      std::cout << "usage: qmdev station [--https CA-OUT] [--models FILE] [--route FILE] [--seconds N]\n";
      return 1;
    }
  }
  FakeStation fake(ca_out.empty() ? FakeStation::Scheme::Http : FakeStation::Scheme::Https);
  if (!ca_out.empty()) {
    std::ofstream out(ca_out, std::ios::binary | std::ios::trunc);
    out << fake.authority_pem();
    if (!out.flush()) {
      std::cout << "cannot write " << ca_out << "\n";
      return 1;
    }
  }
  fake.on("/v1/models", {StationReply::json(200, models)});
  if (!route.empty()) fake.on("/v1/conduix/connect", {StationReply::json(200, route)});
  std::cout << fake.base_url() << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Header names only: the Authorization value is the caller's key.
  for (const auto& request : fake.requests()) {
    std::cout << request.line;
    for (const auto& [name, value] : request.headers) std::cout << " | " << name;
    std::cout << "\n";
  }
  return 0;
}

qmdev::Registration register_station("station",
                                     "[--https CA-OUT] [--models FILE] [--route FILE] [--seconds N]",
                                     &station);

}  // namespace
