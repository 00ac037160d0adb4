#include <gtest/gtest.h>

#include <future>

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/poisoned_lock.h"
#include "formats/json/json_reader.h"
#include "support/fake_environment.h"
#include "support/fake_platform.h"
#include "support/fake_station.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillmark::app {
namespace {

using testing::FakeStation;
using testing::StationReply;

constexpr const char* kModels =
    R"({"object":"list","data":[{"id":"m-one","display_name":"Model One"},{"id":"m-two"}]})";
constexpr const char* kRouteDocument =
    R"({"object":"harbelon.connect_capabilities","schema_version":1,"models":{"m-two":{"messages":{"status":"supported"}},)"
    R"("m-one":{"claude_tool_search":{"status":"unsupported","reason":"off"}}}})";
constexpr const char* kRouteWarning = "中转站未返回有效的线路能力验证信息，按未验证处理。";

// Generous enough for a loaded machine; the cases that wait for a time-out use kShort.
constexpr std::chrono::milliseconds kRoomy{10000};
constexpr std::chrono::milliseconds kShort{1000};

class DiscoverModels : public ::testing::Test {
 protected:
  DiscoverModels() : state(fakes.with(), build_locations_under(home.path())) {
    network.environment = &environment;
    network.time_limit = kRoomy;
  }

  Result<Json> discover(Client client, const std::string& key, const std::string& base_url) {
    return discover_models(state, DiscoveryInput{client, key, base_url}, network);
  }

  // A record in the slot, to show that a discovery always removes it first.
  void hold_earlier_discovery() {
    state.discovery.lock()->emplace(create_discovery_record({}, platform::Clock::system()));
  }
  bool slot_empty() { return !state.discovery.lock()->has_value(); }
  gateway::DiscoveryData stored() { return (*state.discovery.lock())->data; }

  testing::TempDir home;
  testing::PlatformFakes fakes;
  testing::FakeEnvironment environment;
  gateway::HttpClientOptions network;
  AppState state;
};

void expect_station_headers(const testing::RecordedRequest& request, const std::string& key) {
  ASSERT_EQ(request.headers.size(), 3u) << request.line;
  EXPECT_EQ(request.headers[0].first, "Host");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
  EXPECT_EQ(request.header("Accept"), "application/json");
}

TEST_F(DiscoverModels, CodexRetriesOnceWithoutTheVersionQuery) {
  FakeStation station;
  station.on("/v1/models",
             {StationReply::json(422, R"({"error":"unknown parameter"})"), StationReply::json(200, kModels)});
  hold_earlier_discovery();
  auto answer = discover(Client::Codex, " \n sk-codex\t", station.base_url() + "/v1/");
  ASSERT_TRUE(answer.has_value()) << answer.error();

  auto requests = station.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].line, "GET /v1/models?client_version=0.162.0 HTTP/1.1");
  EXPECT_EQ(requests[1].line, "GET /v1/models HTTP/1.1");
  for (const auto& request : requests) expect_station_headers(request, "sk-codex");

  const Json& a = *answer;
  EXPECT_EQ(a["client"], "codex");
  EXPECT_EQ(a["baseUrl"], station.base_url());
  EXPECT_EQ(a["models"].dump(), R"([{"id":"m-one","name":"Model One"},{"id":"m-two","name":"m-two"}])");
  EXPECT_EQ(a["capabilities"].dump(), R"({"models":{}})");
  std::vector<std::string> keys;
  for (const auto& [key, value] : a.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"discoveryId", "client", "baseUrl", "models", "capabilities"}));
  EXPECT_EQ(a.dump().find("sk-codex"), std::string::npos);

  const auto data = stored();
  EXPECT_EQ((*state.discovery.lock())->id, a["discoveryId"].get<std::string>());
  EXPECT_EQ(data.api_key, "sk-codex");
  EXPECT_EQ(data.base_url, station.base_url());
  EXPECT_EQ(data.client, Client::Codex);
  EXPECT_EQ(data.model_list["object"], "list");
  // The stored index finds each model's item without walking the list again.
  ASSERT_TRUE(data.model_index.has_value());
  for (const auto& model : data.models) {
    const Json* item = data.model_index->find(data.model_list, "data", model.id);
    ASSERT_NE(item, nullptr) << model.id;
    EXPECT_EQ((*item)["id"], model.id);
  }
  EXPECT_FALSE(data.capabilities.unverified_warning.has_value());
}

TEST_F(DiscoverModels, RetryHappensOnlyForCodexAndOnlyOnItsStatuses) {
  struct Case {
    Client client;
    int first_status;
    std::size_t model_requests;
  };
  const std::vector<Case> cases = {
      {Client::CodexDesktop, 400, 2}, {Client::Codex, 404, 2},        {Client::Codex, 405, 2},
      {Client::CodexDesktop, 422, 2}, {Client::Codex, 401, 1},        {Client::Codex, 500, 1},
      {Client::Claude, 422, 1},       {Client::ClaudeVscode, 404, 1},
  };
  for (const auto& c : cases) {
    FakeStation station;
    station.on("/v1/models", {StationReply::json(c.first_status, "{}")});
    auto answer = discover(c.client, "k", station.base_url());
    ASSERT_FALSE(answer.has_value());
    std::size_t model_requests = 0;
    for (const auto& request : station.requests()) model_requests += request.path == "/v1/models";
    EXPECT_EQ(model_requests, c.model_requests) << client_id(c.client) << " " << c.first_status;
    EXPECT_EQ(station.requests().size(), c.model_requests) << "no route check after a failed list";
  }
}

TEST_F(DiscoverModels, StatusSentences) {
  const std::vector<std::pair<int, std::string>> cases = {
      {401, "密钥未通过验证，请检查是否复制完整。"},
      {403, "此密钥没有访问权限，请检查分组、有效期或账户状态。"},
      {404, "此地址没有提供模型目录，请检查 API 基础地址。首版需要 /v1/models 接口。"},
      {405, "此地址没有提供模型目录，请检查 API 基础地址。首版需要 /v1/models 接口。"},
      {429, "请求过于频繁或额度受限，请稍后重试。"},
      {400, "模型目录暂时不可用（HTTP 400），配置尚未写入。"},
      {402, "模型目录暂时不可用（HTTP 402），配置尚未写入。"},
      {422, "模型目录暂时不可用（HTTP 422），配置尚未写入。"},
      {503, "模型目录暂时不可用（HTTP 503），配置尚未写入。"},
      {204, "API 返回的模型目录不是有效 JSON。"},
  };
  // A Codex client meets each status twice where it retries: the second answer decides alike.
  for (Client client : {Client::Claude, Client::Codex}) {
    for (const auto& [status, sentence] : cases) {
      FakeStation station;
      station.on("/v1/models", {StationReply::json(status, status == 204 ? "" : kModels)});
      hold_earlier_discovery();
      auto answer = discover(client, "k", station.base_url());
      ASSERT_FALSE(answer.has_value()) << status;
      EXPECT_EQ(answer.error(), sentence) << status;
      EXPECT_TRUE(slot_empty());
    }
  }
}

TEST_F(DiscoverModels, RedirectIsReportedAndNeverFollowed) {
  for (Client client : {Client::Claude, Client::Codex}) {
    FakeStation station;
    station.on("/v1/models", {StationReply::redirect(302, "/moved/v1/models")});
    station.on("/moved/v1/models", {StationReply::json(200, kModels)});
    auto answer = discover(client, "k", station.base_url());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "模型目录暂时不可用（HTTP 302），配置尚未写入。");
    for (const auto& request : station.requests()) EXPECT_EQ(request.path, "/v1/models");
  }
}

TEST_F(DiscoverModels, TransportAndBodyFailures) {
  StationReply silent;
  silent.never_answer = true;
  StationReply hang_up;
  hang_up.close_without_answer = true;
  StationReply stalled = StationReply::json(200, kModels);
  stalled.stall_after_head = true;
  // JSON padded with spaces to an exact size.
  const auto sized = [](std::size_t size) {
    std::string body = R"({"data":[{"id":"big"}]})";
    body.append(size - body.size(), ' ');
    return StationReply::json(200, body);
  };
  const std::vector<std::pair<StationReply, std::string>> cases = {
      {silent, "连接超时，请检查网络和 API 地址。"},
      {hang_up, "无法连接 API，请检查网络、证书和 API 地址。"},
      {stalled, "读取模型目录失败，请重试。"},
      {sized(2'097'153), "模型目录过大，配置尚未写入。"},
      {StationReply::json(200, "{\"data\":[}"), "API 返回的模型目录不是有效 JSON。"},
      {StationReply::json(200, R"({"data":{"id":"x"},"models":[{"id":"y"}]})"),
       "密钥返回的模型目录为空，请检查分组是否有可用模型。"},
      {StationReply::json(200, R"({"data":[{"id":" "},{"slug":7}]})"),
       "密钥返回的模型目录为空，请检查分组是否有可用模型。"},
  };
  for (const auto& [reply, sentence] : cases) {
    FakeStation station;
    station.on("/v1/models", {reply});
    network.time_limit = reply.never_answer || reply.stall_after_head ? kShort : kRoomy;
    hold_earlier_discovery();
    auto answer = discover(Client::Codex, "k", station.base_url());
    ASSERT_FALSE(answer.has_value()) << sentence;
    EXPECT_EQ(answer.error(), sentence);
    EXPECT_TRUE(slot_empty());
  }

  FakeStation station;
  station.on("/v1/models", {sized(2'097'152)});
  network.time_limit = kRoomy;
  auto answer = discover(Client::Codex, "k", station.base_url());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["models"][0]["id"], "big");
}

TEST_F(DiscoverModels, ClaudeClientsAskForTheRouteCheck) {
  FakeStation station;
  station.on("/v1/models",
             {StationReply::json(200, R"({"models":[{"slug":"m-one","name":"One"},{"slug":"m-two"}]})")});
  station.on("/v1/conduix/connect", {StationReply::json(200, kRouteDocument)});
  auto answer = discover(Client::ClaudeDesktop, "sk-claude", station.base_url());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto requests = station.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].line, "GET /v1/models HTTP/1.1");
  EXPECT_EQ(requests[1].line, "GET /v1/conduix/connect HTTP/1.1");
  for (const auto& request : requests) expect_station_headers(request, "sk-claude");
  EXPECT_EQ((*answer)["models"].dump(), R"([{"id":"m-one","name":"One"},{"id":"m-two","name":"m-two"}])");
  EXPECT_EQ(
      (*answer)["capabilities"].dump(),
      R"({"models":{"m-one":{"messages":{"status":"unknown","reason":""},"claude_tool_search":{"status":"unsupported","reason":"off"}},)"
      R"("m-two":{"messages":{"status":"supported","reason":""},"claude_tool_search":{"status":"unknown","reason":""}}}})");
  EXPECT_FALSE(stored().capabilities.unverified_warning.has_value());
}

TEST_F(DiscoverModels, FailedRouteCheckLeavesTheDiscoveryUnverified) {
  StationReply stalled = StationReply::json(200, kRouteDocument);
  stalled.stall_after_head = true;
  StationReply silent;
  silent.never_answer = true;
  const std::vector<std::pair<const char*, StationReply>> cases = {
      {"404", StationReply::json(404, kRouteDocument)},
      {"redirect", StationReply::redirect(302, "/v1/models")},
      {"not JSON", StationReply::json(200, "<html>")},
      {"refused document",
       StationReply::json(200, R"({"object":"harbelon.connect_capabilities","schema_version":"1"})")},
      {"too large", StationReply::json(200, std::string(2'097'153, ' '))},
      {"stalled body", stalled},
      {"no answer", silent},
  };
  for (const auto& [name, reply] : cases) {
    FakeStation station;
    station.on("/v1/models", {StationReply::json(200, kModels)});
    station.on("/v1/conduix/connect", {reply});
    network.time_limit = reply.never_answer || reply.stall_after_head ? kShort : kRoomy;
    auto answer = discover(Client::Claude, "k", station.base_url());
    ASSERT_TRUE(answer.has_value()) << name << ": " << answer.error();
    EXPECT_EQ((*answer)["capabilities"].dump(), R"({"models":{}})") << name;
    EXPECT_EQ(answer->dump().find(kRouteWarning), std::string::npos) << "the warning stays with the record";
    EXPECT_EQ(stored().capabilities.unverified_warning, kRouteWarning) << name;
    EXPECT_EQ(station.requests().size(), 2u) << name;
  }
}

TEST_F(DiscoverModels, ClaudeEmptyListFailsOnlyAfterTheRouteCheck) {
  FakeStation station;
  station.on("/v1/models", {StationReply::json(200, R"({"data":[]})")});
  station.on("/v1/conduix/connect", {StationReply::json(200, kRouteDocument)});
  auto answer = discover(Client::Claude, "k", station.base_url());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "密钥返回的模型目录为空，请检查分组是否有可用模型。");
  auto requests = station.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/v1/conduix/connect");
}

TEST_F(DiscoverModels, BadInputGetsItsSentenceAndReachesNoStation) {
  FakeStation station;
  station.on("/v1/models", {StationReply::json(200, kModels)});
  const std::string url = station.base_url();
  const std::string port = std::to_string(station.port());
  const std::string key_sentence = "请粘贴完整的 API 密钥，密钥中不能包含空格或换行。";
  const std::string parts_sentence = "API 地址不能包含账号、密码、查询参数或锚点。";
  struct Case {
    std::string key;
    std::string base_url;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"sk inner", url, key_sentence},
      {"sk\u00a0inner", url, key_sentence},
      {"sk\x0cinner", url, key_sentence},
      {"sk\x7finner", url, key_sentence},
      {std::string(4097, 'k'), url, key_sentence},
      {"", url, key_sentence},
      {" \n ", url, key_sentence},
      {"k", "https://user:secret@127.0.0.1:" + port, parts_sentence},
      {"k", url + "?", parts_sentence},
      {"k", url + "/?a=1", parts_sentence},
      {"k", url + "#top", parts_sentence},
      {"k", url + "/v1/chat/completions",
       "请填写 API 基础地址，不要包含 /responses 或 /messages 等接口路径。"},
      {"k", url + "/v1/messages/", "请填写 API 基础地址，不要包含 /responses 或 /messages 等接口路径。"},
      {"k", "http://example.com", "API 地址需要使用 HTTPS；本机调试地址可以使用 HTTP。"},
      {"k", "127.0.0.1:" + port, "API 地址格式不正确，请填写完整的 https:// 地址。"},
      // The key rule comes before the address.
      {"a b", "not a url", key_sentence},
  };
  for (const auto& c : cases) {
    hold_earlier_discovery();
    auto answer = discover(Client::Claude, c.key, c.base_url);
    ASSERT_FALSE(answer.has_value()) << c.base_url;
    EXPECT_EQ(answer.error(), c.sentence) << c.base_url;
    EXPECT_TRUE(slot_empty());
    EXPECT_TRUE(begin_operation(state).has_value()) << "the flag is released";
  }
  EXPECT_TRUE(station.requests().empty());
}

TEST_F(DiscoverModels, KeyEdgesAreTrimmedAndBounded) {
  FakeStation station;
  station.on("/v1/models", {StationReply::json(200, kModels)});
  const std::string longest(4096, 'k');
  for (const std::string& pasted : {"\u00a0\x0c" + longest + "\u3000\r\n", std::string("\tsk-x  ")}) {
    auto answer = discover(Client::Codex, pasted, station.base_url());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const std::string trimmed = pasted.size() > 4096 ? longest : "sk-x";
    EXPECT_EQ(stored().api_key, trimmed);
    EXPECT_EQ(station.requests().back().header("Authorization"), "Bearer " + trimmed);
  }
}

TEST_F(DiscoverModels, HttpsStationNeedsATrustedRoot) {
  FakeStation station(FakeStation::Scheme::Https);
  station.on("/v1/models", {StationReply::json(200, kModels)});
  auto refused = discover(Client::Codex, "k", station.base_url());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "无法连接 API，请检查网络、证书和 API 地址。");
  EXPECT_TRUE(station.requests().empty());

  network.extra_root_certificates = station.authority_pem();
  auto answer = discover(Client::Codex, "k", station.base_url());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["baseUrl"], station.base_url());
}

TEST_F(DiscoverModels, BrokenClientSetUpIsReported) {
  FakeStation station;
  network.extra_root_certificates = "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  auto answer = discover(Client::Codex, "k", station.base_url());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "无法初始化网络连接。");
  EXPECT_TRUE(station.requests().empty());
}

TEST_F(DiscoverModels, PoisonedSlotIsReportedAtEitherEnd) {
  FakeStation station;
  StationReply slow = StationReply::json(200, kModels);
  slow.delay = std::chrono::milliseconds(800);
  station.on("/v1/models", {slow});

  // Poisoned while the station is being asked: the new record and the answer are dropped.
  auto running =
      std::async(std::launch::async, [&] { return discover(Client::Codex, "k", station.base_url()); });
  while (station.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  testing::poison(state.discovery);
  auto answer = running.get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "模型列表状态异常。");
  EXPECT_TRUE(slot_empty());
  EXPECT_TRUE(begin_operation(state).has_value());

  // Poisoned before: the discovery stops before it reads the key.
  auto early = discover(Client::Codex, "k", station.base_url());
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error(), "模型列表状态异常。");
  EXPECT_EQ(station.requests().size(), 1u);
}

// Through the dispatcher, as the page calls it: one discovery at a time, and the flag comes back.
TEST_F(DiscoverModels, DispatcherRunsItOnAWorkerOneAtATime) {
  FakeStation station;
  StationReply slow = StationReply::json(200, kModels);
  slow.delay = std::chrono::milliseconds(800);
  station.on("/v1/models", {slow});
  Runtime runtime(2, 2);
  runtime.set_http_options(network);
  Json args = {{"input", {{"client", "codex"}, {"apiKey", "k"}, {"baseUrl", station.base_url()}}}};
  std::promise<CommandAnswer> first_answer, second_answer;
  ASSERT_TRUE(dispatch_command(state, runtime, "discover_models", args,
                               [&](CommandAnswer a) { first_answer.set_value(std::move(a)); }));
  while (station.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(dispatch_command(state, runtime, "discover_models", args,
                               [&](CommandAnswer a) { second_answer.set_value(std::move(a)); }));
  auto second = second_answer.get_future().get();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "正在处理另一个操作，请稍候。");
  auto first = first_answer.get_future().get();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ((*state.discovery.lock())->id, (*first)["discoveryId"].get<std::string>());
  EXPECT_TRUE(begin_operation(state).has_value());
  EXPECT_EQ(station.requests().size(), 1u);
}

TEST(QmdevDiscoverModels, ReachesAnHttpsStationWithTheTestRoot) {
  testing::TempDir home;
  FakeStation station(FakeStation::Scheme::Https);
  station.on("/v1/models", {StationReply::json(200, kModels)});
  station.on("/v1/conduix/connect", {StationReply::json(200, kRouteDocument)});
  const auto ca = home.write("test-ca.pem", station.authority_pem());
  const std::string args =
      R"({"input":{"client":"claude","apiKey":"sk-qmdev-secret","baseUrl":")" + station.base_url() + R"("}})";
  const std::map<std::string, std::string> env = {
      {"HOME", home.path().string()}, {"HTTPS_PROXY", testing::kUnset}, {"https_proxy", testing::kUnset}};

  auto refused = testing::run_process({QM_QMDEV_PATH, "call", "discover_models", args}, env);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "无法连接 API，请检查网络、证书和 API 地址。\n");

  auto with_root = env;
  with_root["QUILLMARK_TEST_EXTRA_CA"] = ca.string();
  auto ok = testing::run_process({QM_QMDEV_PATH, "call", "discover_models", args}, with_root);
  ASSERT_EQ(ok.exit_code, 0) << ok.out;
  auto parsed = formats::json::parse_json_strict(ok.out);
  ASSERT_TRUE(parsed.has_value());
  // A fresh process: its first discovery id ends in counter 1, after 19 digits of Unix nanoseconds.
  const std::string id = parsed->value["discoveryId"];
  EXPECT_EQ(id.size(), 21u) << id;
  EXPECT_TRUE(id.ends_with("-1")) << id;
  EXPECT_EQ(parsed->value["client"], "claude");
  EXPECT_EQ(parsed->value["models"][0]["name"], "Model One");
  EXPECT_EQ(parsed->value["capabilities"]["models"]["m-two"]["messages"]["status"], "supported");
  EXPECT_EQ((ok.out + ok.err + refused.out + refused.err).find("sk-qmdev-secret"), std::string::npos);
}

}  // namespace
}  // namespace quillmark::app

namespace quillmark::app {
namespace {

TEST(QmdevStation, StartsAndStopsByItself) {
  testing::TempDir home;
  const auto ca = home.path() / "ca.pem";
  auto run = testing::run_process({QM_QMDEV_PATH, "station", "--https", ca.string(), "--seconds", "0"},
                                  {{"HOME", home.path().string()}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("https://127.0.0.1:")) << run.out;
  EXPECT_NE(home.read(ca).find("-----BEGIN CERTIFICATE-----"), std::string::npos);

  auto wrong = testing::run_process({QM_QMDEV_PATH, "station", "--bogus"}, {{"HOME", home.path().string()}});
  EXPECT_EQ(wrong.exit_code, 1);
}

}  // namespace
}  // namespace quillmark::app
