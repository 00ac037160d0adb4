// qmdev station: runs the fake station for a while, to try `qmdev call discover_models` against by hand
// and to let a real client talk to it after an import.
#include <fstream>
#include <iostream>
#include <thread>

#include "common/json.h"
#include "qmdev.h"
#include "support/fake_station.h"
#include "support/model_api_replies.h"

namespace {

using quillmark::Json;
using quillmark::testing::FakeStation;
using quillmark::testing::RecordedRequest;
using quillmark::testing::StationReply;

constexpr const char* kSampleModels =
    R"({"object":"list","data":[{"id":"sample-large","display_name":"Sample Large"},{"id":"sample-small"}]})";
constexpr const char* kArguments =
    "[--https CA-OUT] [--models FILE] [--route FILE] [--answer TEXT] [--requests FILE] [--seconds N]";

// One compact JSON object per line, written before the request is answered, so that whoever got the answer
// finds its request in the file. It holds the headers' values, the key among them: for test keys only.
Json request_record(const RecordedRequest& request) {
  Json headers = Json::array();
  for (const auto& [name, value] : request.headers) headers.push_back({name, value});
  return {{"method", request.method},
          {"target", request.target},
          {"path", request.path},
          {"headers", headers},
          {"body", request.body}};
}

int station(const std::vector<std::string>& args) {
  std::string ca_out, models = kSampleModels, route, requests_out;
  std::string answer = "Hello from the test station.";
  int seconds = 60;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--https" && has_value) {
      ca_out = args[++i];
    } else if (args[i] == "--models" && has_value) {
      models = qmdev::read_file_or_exit(args[++i]);
    } else if (args[i] == "--route" && has_value) {
      route = qmdev::read_file_or_exit(args[++i]);
    } else if (args[i] == "--answer" && has_value) {
      answer = args[++i];
    } else if (args[i] == "--requests" && has_value) {
      requests_out = args[++i];
    } else if (args[i] == "--seconds" && has_value) {
      seconds = std::stoi(args[++i]);
    } else {
      std::cout << "usage: qmdev station " << kArguments << "\n";
      return 1;
    }
  }
  std::ofstream requests_file;
  if (!requests_out.empty()) {
    requests_file.open(requests_out, std::ios::binary | std::ios::trunc);
    if (!requests_file) {
      std::cout << "cannot write " << requests_out << "\n";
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
  fake.on("/v1/messages", [answer](const RecordedRequest& request) {
    return quillmark::testing::messages_reply(request, answer);
  });
  fake.on("/v1/responses", [answer](const RecordedRequest& request) {
    return quillmark::testing::responses_reply(request, answer);
  });
  if (requests_file.is_open()) {
    fake.observe([&requests_file](const RecordedRequest& request) {
      requests_file << request_record(request).dump(-1, ' ', false, Json::error_handler_t::replace)
                    << std::endl;
    });
  }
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

qmdev::Registration register_station("station", kArguments, &station);

}  // namespace
