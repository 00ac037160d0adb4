/*
 * Runs HttpClient against a FakeStation on the loopback interface and checks both what the caller
 * gets back and what the station recorded. A test sets up the station's replies, builds a client
 * from quiet_options, sends with send_gateway_request and then reads the body as a separate step,
 * so failures before and after the response head can be told apart. The remaining tests cover the
 * built-in root certificates, the choice of a proxy from environment variables, and TLS key
 * logging, which needs a process of its own.
 */
#include "gateway/http_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "gateway/root_certificates.h"
#include "support/fake_environment.h"
#include "support/fake_station.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillmark::gateway {
namespace {

using testing::FakeStation;
using testing::StationReply;

// The sentences as the user reads them.
constexpr const char* kConnectTimedOut = "连接超时，请检查网络和 API 地址。";
// Refused connections, hang-ups and certificates that do not verify share this one sentence;
// running out of time before the head has its own.
constexpr const char* kConnectFailed = "无法连接 API，请检查网络、证书和 API 地址。";

// The options keep a bare pointer to the environment, so it has to outlive them. The tests declare
// it before the client, which means it is destroyed after it. The limit is a parameter so that
// tests which wait for a time-out can shorten it.
HttpClientOptions quiet_options(const platform::Environment& environment,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  HttpClientOptions options;
  options.environment = &environment;
  options.time_limit = limit;
  return options;
}

// EXPECT is used because ASSERT works only in functions that return void. A failed creation is
// recorded as a test failure and gives a null pointer.
std::unique_ptr<HttpClient> make_client(const HttpClientOptions& options) {
  auto client = HttpClient::create(options);
  EXPECT_TRUE(client.has_value());
  return client ? std::move(*client) : nullptr;
}

// The null environment is a default that callers must replace: creating a client from untouched
// options is refused, as a later test shows.
TEST(HttpClient, DefaultsAreTheProgramsOwn) {
  HttpClientOptions options;
  EXPECT_EQ(options.time_limit, std::chrono::seconds(15));
  EXPECT_EQ(options.environment, nullptr);
  EXPECT_TRUE(options.extra_root_certificates.empty());
  EXPECT_NE(builtin_root_certificates().find("-----BEGIN CERTIFICATE-----"), std::string_view::npos);
}

// The SHA-256 fingerprints (hex) of every certificate in a PEM text; an unreadable block counts as "?".
std::multiset<std::string> fingerprints(std::string_view pem) {
  // A multiset keeps duplicates, so a certificate that is embedded twice changes the result.
  std::multiset<std::string> out;
  // The BIO reads straight from the caller's memory without copying it, so the text must stay
  // alive until the BIO is freed.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  // The reader hands over a new certificate on each pass, which this loop owns and has to free.
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // The mark stays in place unless the digest succeeds, so a failure is counted and not silently
    // skipped.
    std::string hex = "?";
    if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
      hex.clear();
      for (unsigned i = 0; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // The high half of the byte comes first, then the low half: 0xa7 gives index 10 and then
        // 7, which is "a7".
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
      }
    }
    out.insert(hex);
    X509_free(certificate);
  }
  BIO_free(bio);
  return out;
}

TEST(HttpClient, BuiltInRootsAreExactlyThePackagedPublicSet) {
  std::multiset<std::string> packaged;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QM_CA_FOLDER)) {
    // Other files in the folder must not be counted, because the number of files is later compared
    // with the number of embedded certificates.
    if (entry.path().extension() != ".crt") continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto one = fingerprints(text.str());
    // One certificate per file is what makes the file count a valid expected size for the embedded
    // set.
    ASSERT_EQ(one.size(), 1u) << entry.path();
    packaged.insert(*one.begin());
  }
  // Guards against a wrong or nearly empty folder, where the comparison below would say little.
  ASSERT_GT(files, 100u) << QM_CA_FOLDER;
  const auto embedded = fingerprints(builtin_root_certificates());
  EXPECT_EQ(embedded.count("?"), 0u);
  EXPECT_EQ(embedded.size(), files);
  // Equality works in both directions, so a missing root fails as much as an additional one.
  // Fingerprints are taken over the certificate itself, so the order of the blocks and the layout
  // of the PEM text do not matter.
  EXPECT_EQ(embedded, packaged);
}

TEST(HttpClient, SendsExactlyHostAuthorizationAndAccept) {
  testing::FakeEnvironment environment;
  FakeStation station;
  station.on("/v1/models", {StationReply::json(200, R"({"data":[]})")});
  auto client = make_client(quiet_options(environment));
  // The flag decides the query: true adds client_version to the URL, false leaves the URL as
  // given. Both requests go through one client, so nothing from the first may leak into the
  // second.
  for (bool codex : {true, false}) {
    auto response = send_gateway_request(
        *client, build_gateway_request(station.base_url() + "/v1/models", "sk-test", codex));
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status(), 200);
    auto body = response->read_body();
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, R"({"data":[]})");
  }
  auto requests = station.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].line, "GET /v1/models?client_version=0.162.0 HTTP/1.1");
  EXPECT_EQ(requests[1].line, "GET /v1/models HTTP/1.1");
  for (const auto& request : requests) {
    // Exactly three headers, together with the checks by name below, leave no room for another one
    // such as User-Agent. Host is expected in first place, while the other two may come in either
    // order.
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[0].first, "Host");
    EXPECT_EQ(request.headers[0].second, "127.0.0.1:" + std::to_string(station.port()));
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("Accept"), "application/json");
  }
}

TEST(HttpClient, RedirectIsHandedBackAndNotFollowed) {
  testing::FakeEnvironment environment;
  FakeStation station;
  station.on("/v1/models", {StationReply::redirect(302, "/elsewhere")});
  // The target would answer properly, so a client that followed the redirect would show status 200
  // and a second recorded request.
  station.on("/elsewhere", {StationReply::json(200, R"({"data":[]})")});
  auto client = make_client(quiet_options(environment));
  auto response =
      send_gateway_request(*client, build_gateway_request(station.base_url() + "/v1/models", "k", false));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status(), 302);
  // The body of a redirect can be read like that of any other answer.
  ASSERT_TRUE(response->read_body().has_value());
  auto requests = station.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/models");
}

TEST(HttpClient, FailuresBeforeTheHeadAreSortedIntoTimeOutAndConnection) {
  testing::FakeEnvironment environment;
  FakeStation station;
  StationReply silent;
  silent.never_answer = true;
  StationReply hang_up;
  hang_up.close_without_answer = true;
  station.on("/silent", {silent});
  station.on("/hang-up", {hang_up});
  // The silent station ends only through this limit, so a short one keeps the test quick.
  auto client = make_client(quiet_options(environment, std::chrono::milliseconds(800)));

  auto timed_out =
      send_gateway_request(*client, build_gateway_request(station.base_url() + "/silent", "k", false));
  // The station accepts the request but sends nothing, so the limit runs out before a head arrives
  // and the time-out sentence is due.
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error(), kConnectTimedOut);

  auto closed =
      send_gateway_request(*client, build_gateway_request(station.base_url() + "/hang-up", "k", false));
  // Here the connection is closed well within the limit. An early end without a head is a
  // connection failure, not a time-out.
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), kConnectFailed);

  // A port that nobody listens on: the station's own port once it is gone.
  std::string gone;
  {
    FakeStation short_lived;
    gone = short_lived.base_url();
  }
  auto refused = send_gateway_request(*client, build_gateway_request(gone + "/v1/models", "k", false));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kConnectFailed);
}

// The send succeeds as soon as the head is in, and the status is available. The stall shows up
// only in read_body, which must report Failed once the limit of 800 ms is over instead of waiting
// for the rest.
TEST(HttpClient, StalledBodyFailsAfterTheHead) {
  testing::FakeEnvironment environment;
  FakeStation station;
  StationReply stalled = StationReply::json(200, std::string(1000, 'x'));
  stalled.stall_after_head = true;
  station.on("/v1/models", {stalled});
  auto client = make_client(quiet_options(environment, std::chrono::milliseconds(800)));
  auto response =
      send_gateway_request(*client, build_gateway_request(station.base_url() + "/v1/models", "k", false));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status(), 200);
  auto body = response->read_body();
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error(), BodyFailure::Failed);
}

// The limit is inclusive: kMaxBodyBytes bytes are returned in full, and one more byte is refused.
TEST(HttpClient, BodyLimitAcceptsExactlyTheLimit) {
  testing::FakeEnvironment environment;
  FakeStation station;
  station.on("/exact", {StationReply::json(200, std::string(kMaxBodyBytes, 'a'))});
  station.on("/over", {StationReply::json(200, std::string(kMaxBodyBytes + 1, 'a'))});
  auto client = make_client(quiet_options(environment));

  auto exact =
      send_gateway_request(*client, build_gateway_request(station.base_url() + "/exact", "k", false));
  ASSERT_TRUE(exact.has_value());
  auto exact_body = exact->read_body();
  ASSERT_TRUE(exact_body.has_value());
  EXPECT_EQ(exact_body->size(), kMaxBodyBytes);

  auto over = send_gateway_request(*client, build_gateway_request(station.base_url() + "/over", "k", false));
  // Even for the oversized answer the send succeeds. The size is judged when the body is read, and
  // TooLarge keeps it distinct from a broken transfer.
  ASSERT_TRUE(over.has_value());
  auto over_body = over->read_body();
  ASSERT_FALSE(over_body.has_value());
  EXPECT_EQ(over_body.error(), BodyFailure::TooLarge);
}

TEST(HttpClient, AnswerDroppedUnreadLeavesTheClientUsable) {
  testing::FakeEnvironment environment;
  FakeStation station;
  // The two replies are served in turn, the large error first and the small success second.
  station.on("/v1/models",
             {StationReply::json(422, std::string(100000, 'e')), StationReply::json(200, "{}")});
  auto client = make_client(quiet_options(environment));
  // An optional lets the test choose the moment at which the first answer is destroyed.
  std::optional<GatewayResponse> first;
  {
    auto response =
        send_gateway_request(*client, build_gateway_request(station.base_url() + "/v1/models", "k", true));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status(), 422);
    // The answer is moved out with its 100000 bytes unread and so outlives this block. The
    // moved-from response is destroyed at the closing brace, which must not harm the one kept
    // here.
    first.emplace(std::move(*response));
  }
  // The client is asked for a second answer while the first one is still held.
  auto second =
      send_gateway_request(*client, build_gateway_request(station.base_url() + "/v1/models", "k", false));
  ASSERT_TRUE(second.has_value());
  first.reset();  // an older answer going away must not disturb the newer one
  EXPECT_EQ(second->status(), 200);
  auto body = second->read_body();
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, "{}");
}

TEST(HttpClient, HttpsTrustsOnlyTheBuiltInRootsUnlessATestAddsOne) {
  testing::FakeEnvironment environment;
  FakeStation station(FakeStation::Scheme::Https);
  station.on("/v1/models", {StationReply::json(200, R"({"data":[{"id":"m"}]})")});
  const std::string url = station.base_url() + "/v1/models";

  // The strict client and the trusting one below use the same station and URL and differ only in
  // the extra root. The refusal can therefore be put down to the missing trust.
  auto strict = make_client(quiet_options(environment));
  auto refused = send_gateway_request(*strict, build_gateway_request(url, "k", false));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kConnectFailed);

  HttpClientOptions trusting = quiet_options(environment);
  trusting.extra_root_certificates = station.authority_pem();
  auto client = make_client(trusting);
  auto response = send_gateway_request(*client, build_gateway_request(url, "k", false));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 200);
  // The default turns a failed read into an ordinary mismatch.
  EXPECT_EQ(response->read_body().value_or(""), R"({"data":[{"id":"m"}]})");
}

// libcurl reads SSLKEYLOGFILE once per process, so the discovery runs in a fresh one.
TEST(HttpClient, SslKeyLogFileReceivesNoSecrets) {
  testing::TempDir home;
  FakeStation station(FakeStation::Scheme::Https);
  station.on("/v1/models", {StationReply::json(200, R"({"data":[{"id":"m"}]})")});
  // The authority goes into a file because the child process is given a path in its environment,
  // not the PEM text.
  const auto ca = home.write("ca.pem", station.authority_pem());
  const auto key_log = home.path() / "keys.log";
  const std::string args =
      R"({"input":{"client":"codex","apiKey":"sk-secret","baseUrl":")" + station.base_url() + R"("}})";
  // HOME points to the temporary folder, which keeps the child away from the real one. The proxy
  // variables are unset in both spellings, so settings of the machine running the tests cannot
  // divert the request.
  auto run = testing::run_process({QM_QMDEV_PATH, "call", "discover_models", args},
                                  {{"HOME", home.path().string()},
                                   {"QUILLMARK_TEST_EXTRA_CA", ca.string()},
                                   {"SSLKEYLOGFILE", key_log.string()},
                                   {"HTTPS_PROXY", testing::kUnset},
                                   {"https_proxy", testing::kUnset}});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\"discoveryId\""), std::string::npos) << run.out;
  ASSERT_EQ(station.requests().size(), 1u);  // the TLS session really took place
  // A missing file and an empty one are both fine, since what counts is that no key material was
  // written.
  EXPECT_TRUE(!std::filesystem::exists(key_log) || std::filesystem::file_size(key_log) == 0)
      << home.read(key_log);
}

// Extra roots that cannot be read must fail the creation and not be ignored. Otherwise the mistake
// would surface later as an unexplained connection failure. Default options fail the same way
// because their environment is null.
TEST(HttpClient, UnreadableExtraRootsOrNoEnvironmentCannotBuildTheClient) {
  testing::FakeEnvironment environment;
  HttpClientOptions unreadable_roots = quiet_options(environment);
  unreadable_roots.extra_root_certificates = "not a certificate";
  HttpClientOptions no_environment;
  for (const HttpClientOptions& options : {unreadable_roots, no_environment}) {
    auto client = HttpClient::create(options);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(), "无法初始化网络连接。");
  }
}

TEST(HttpClient, ProxyChoiceReadsBothCases) {
  // The expected value holds the proxy first and the list of hosts that bypass it second.
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    const char* url;
    ProxyChoice expected;
  };
  // The variable for the URL's scheme is tried before all_proxy, and within each pair the
  // lower-case name wins unless it is empty. So HTTPS_PROXY beats a lower-case all_proxy, because
  // the scheme outranks the spelling. libcurl on its own reads http_proxy only in lower case,
  // whereas here HTTP_PROXY counts too. Loopback hosts get neither proxy nor bypass list. The name
  // 127.example.com begins like a loopback address but is an ordinary host, so it keeps the proxy.
  const std::vector<Case> cases = {
      {"nothing set", {}, "https://api.example.com", {"", ""}},
      {"upper-case https", {{"HTTPS_PROXY", "http://p:1"}}, "https://api.example.com", {"http://p:1", ""}},
      {"lower-case wins",
       {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:1"}},
       "https://a.example",
       {"http://low:1", ""}},
      {"empty counts as unset",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "http://up:1"}},
       "https://a.example",
       {"http://up:1", ""}},
      {"upper-case http for http",
       {{"HTTP_PROXY", "http://p:2"}, {"HTTPS_PROXY", "http://p:3"}},
       "http://a.example:8080",
       {"http://p:2", ""}},
      {"all_proxy as fallback", {{"ALL_PROXY", "socks5://p:4"}}, "https://a.example", {"socks5://p:4", ""}},
      {"scheme-specific before all",
       {{"all_proxy", "http://all:1"}, {"HTTPS_PROXY", "http://s:1"}},
       "https://a.example",
       {"http://s:1", ""}},
      {"no_proxy handed on",
       {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "internal.example,.corp"}},
       "https://a.example",
       {"http://p:1", "internal.example,.corp"}},
      {"loopback name",
       {{"HTTP_PROXY", "http://p:1"}, {"ALL_PROXY", "http://p:1"}},
       "http://localhost:8080",
       {"", ""}},
      {"loopback v4", {{"HTTP_PROXY", "http://p:1"}}, "http://127.0.0.1:8080/x", {"", ""}},
      {"loopback v4 block", {{"HTTPS_PROXY", "http://p:1"}}, "https://127.0.0.2", {"", ""}},
      {"loopback v6", {{"HTTP_PROXY", "http://p:1"}}, "http://[::1]:8080", {"", ""}},
      {"not loopback", {{"HTTPS_PROXY", "http://p:1"}}, "https://127.example.com", {"http://p:1", ""}},
  };
  for (const auto& c : cases) {
    // Each case starts with a fresh environment, so no variable carries over from the one before.
    testing::FakeEnvironment environment;
    environment.variables = c.variables;
    EXPECT_EQ(choose_proxy(c.url, environment), c.expected) << c.name;
  }
}

// The table above checks the choice alone. This test sends a real request to show that the client
// acts on it.
TEST(HttpClient, LoopbackStationIsReachedDirectlyDespiteProxies) {
  FakeStation station;
  station.on("/v1/models", {StationReply::json(200, "{}")});
  testing::FakeEnvironment environment;
  // Nothing listens there: a request sent through it would fail.
  environment.variables = {{"HTTP_PROXY", "http://127.0.0.1:9"},
                           {"http_proxy", "http://127.0.0.1:9"},
                           {"ALL_PROXY", "http://127.0.0.1:9"}};
  auto client = make_client(quiet_options(environment));
  auto response =
      send_gateway_request(*client, build_gateway_request(station.base_url() + "/v1/models", "k", false));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 200);
}

TEST(HttpClient, UpperCaseHttpsProxyCarriesTheRequest) {
  FakeStation station(
      FakeStation::Scheme::Https);  // serves as the proxy and, through its tunnel, the station
  station.on("/v1/models", {StationReply::json(200, "{}")});
  testing::FakeEnvironment environment;
  // Swapping the first five characters turns https into http and keeps host and port. The client
  // therefore speaks plain HTTP to the proxy, on the same port where the station also serves TLS.
  environment.variables = {{"HTTPS_PROXY", station.base_url().replace(0, 5, "http")}};
  HttpClientOptions options = quiet_options(environment);
  options.extra_root_certificates = station.authority_pem();
  auto client = make_client(options);
  // Names under .test are reserved and do not resolve publicly. The request can succeed because
  // the client passes the name to the proxy instead of looking it up.
  const std::string url = "https://station.test:" + std::to_string(station.port()) + "/v1/models";
  auto response = send_gateway_request(*client, build_gateway_request(url, "k", false));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 200);
  auto requests = station.requests();
  // The tunnel is opened first, with host and port as its target. The GET then travels inside it
  // with a plain path, just as it would on a direct connection.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "CONNECT");
  EXPECT_EQ(requests[0].target, "station.test:" + std::to_string(station.port()));
  EXPECT_EQ(requests[1].line, "GET /v1/models HTTP/1.1");
}

TEST(HttpClient, EveryLoopbackSpellingConnectsDirectlyDespiteTheProxy) {
  FakeStation station(FakeStation::Scheme::Https);  // the proxy too: a CONNECT would be recorded
  station.on("/v1/models", {StationReply::json(200, "{}")});
  testing::FakeEnvironment environment;
  environment.variables = {{"HTTPS_PROXY", station.base_url().replace(0, 5, "http")}};
  HttpClientOptions options = quiet_options(environment, std::chrono::milliseconds(5000));
  options.extra_root_certificates = station.authority_pem();
  struct Case {
    const char* host;
    // False where the station's certificate (DNS localhost, IP 127.0.0.1) does not fit the spelling, so
    // the direct connection ends in the handshake.
    bool answered;
  };
  const Case cases[] = {
      {"localhost", true},   {"localhost.", true},          {"127.1", true},
      {"127.0.0.1.", false}, {"[::ffff:127.0.0.1]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // The station's record grows over the whole loop, so each case looks only at what was added
    // after this point.
    const std::size_t before = station.requests().size();
    // A new client for each spelling means that no connection left open by an earlier case can be
    // reused.
    auto client = make_client(options);
    const std::string url =
        "https://" + std::string(c.host) + ":" + std::to_string(station.port()) + "/v1/models";
    auto response = send_gateway_request(*client, build_gateway_request(url, "k", false));
    const auto requests = station.requests();
    ASSERT_GE(requests.size(), before);
    // A request sent through the proxy would appear here as a CONNECT line and fail the
    // comparison.
    for (std::size_t i = before; i < requests.size(); ++i)
      EXPECT_EQ(requests[i].line, "GET /v1/models HTTP/1.1");
    if (c.answered) {
      ASSERT_TRUE(response.has_value()) << response.error();
      EXPECT_EQ(response->status(), 200);
      EXPECT_EQ(requests.size(), before + 1);
    } else {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error(), kConnectFailed);
      // The error alone would not prove a direct connection, since a failed tunnel could give the
      // same sentence. An unchanged count does: a CONNECT would have been recorded, while a
      // handshake that fails ends before any request is sent.
      EXPECT_EQ(requests.size(), before);
    }
  }
}

}  // namespace
}  // namespace quillmark::gateway
