// The HTTP client of a discovery: HTTP/1.1 over plain TCP or TLS verified against the built-in roots, one
// overall time limit per request, no redirects followed, proxies taken from the environment only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/environment.h"

namespace quillmark::gateway {

inline constexpr const char* kNetworkInitFailed = "无法初始化网络连接。";

inline constexpr std::size_t kMaxBodyBytes = 2'097'152;

struct HttpClientOptions {
  // From the start of connecting until the last byte of the body.
  std::chrono::milliseconds time_limit{15'000};
  // Where the proxy variables are read, handed in by the caller from its platform; a client is never
  // built without one.
  const platform::Environment* environment = nullptr;
  // Further trusted roots in PEM. Only tests set this, to reach a station signed by their own
  // authority; the program itself always trusts exactly the built-in set.
  std::string extra_root_certificates;
};

// The proxy a request goes through: `proxy` is empty for a direct connection; `no_proxy` is the
// exception list handed on unchanged.
struct ProxyChoice {
  std::string proxy;
  std::string no_proxy;

  bool operator==(const ProxyChoice&) const = default;
};

// Reads ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each in lower case first, then upper case; an
// empty value counts as unset. A loopback host never goes through a proxy.
ProxyChoice choose_proxy(std::string_view url, const platform::Environment& environment);

struct GatewayRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value" lines
};

// A GET of `url` with "Authorization: Bearer <key>" and "Accept: application/json"; with
// `codex_version` the query that tells the station which Codex release is asking is appended.
GatewayRequest build_gateway_request(std::string_view url, std::string_view api_key, bool codex_version);

enum class BodyFailure {
  Failed,    // the connection broke or the time limit ran out while the body was read
  TooLarge,  // the body would have grown past kMaxBodyBytes
};

class HttpClient;

// An answer whose head has arrived. The body is read on demand; an answer dropped unread abandons its
// transfer (and the connection with it).
class GatewayResponse {
 public:
  GatewayResponse(GatewayResponse&& other) noexcept;
  GatewayResponse& operator=(GatewayResponse&&) = delete;
  ~GatewayResponse();

  long status() const { return status_; }
  // Header lines of the final head, name and value, in the order received.
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  // The whole body, read piece by piece up to kMaxBodyBytes (exactly that many bytes pass).
  std::expected<std::string, BodyFailure> read_body();

 private:
  friend Result<GatewayResponse> send_gateway_request(HttpClient& client, const GatewayRequest& request);
  GatewayResponse(HttpClient* client, std::uint64_t generation, long status,
                  std::vector<std::pair<std::string, std::string>> headers)
      : client_(client), generation_(generation), status_(status), headers_(std::move(headers)) {}

  HttpClient* client_;
  std::uint64_t generation_;
  long status_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// One client per discovery; it serves that discovery's requests one after the other.
class HttpClient {
 public:
  // The client, or kNetworkInitFailed when the transport or its TLS set-up cannot be built.
  static Result<std::unique_ptr<HttpClient>> create(const HttpClientOptions& options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

 private:
  friend Result<GatewayResponse> send_gateway_request(HttpClient& client, const GatewayRequest& request);
  friend class GatewayResponse;
  struct Transfer;
  HttpClient() = default;

  std::unique_ptr<Transfer> transfer_;
};

// Sends the request and waits for the answer's head: the answer, or a sentence that the connection timed out
// when the time limit ran out first, or one that it failed for every other failure (name, connection,
// proxy, TLS, an early close).
// The previous answer of the same client must have been dropped.
Result<GatewayResponse> send_gateway_request(HttpClient& client, const GatewayRequest& request);

}  // namespace quillmark::gateway
