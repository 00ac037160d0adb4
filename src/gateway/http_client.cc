#include "gateway/http_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

#include "gateway/loopback.h"
#include "gateway/root_certificates.h"

namespace quillmark::gateway {

namespace {

constexpr const char* kConnectTimedOut = "连接超时，请检查网络和 API 地址。";
constexpr const char* kConnectFailed = "无法连接 API，请检查网络、证书和 API 地址。";

// The model-list query that tells the station which Codex release is asking.
constexpr std::string_view kCodexVersionQuery = "client_version=0.162.0";

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// True when the text holds at least one certificate and nothing OpenSSL refuses to read.
bool is_certificate_bundle(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return false;
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (infos == nullptr) return false;
  int certificates = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    if (sk_X509_INFO_value(infos, i)->x509 != nullptr) ++certificates;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return certificates > 0;
}

// libcurl hangs a key-logging callback on every TLS context when SSLKEYLOGFILE is set; the session
// secrets would let anyone who reads that file decrypt the API key and the station's answers.
CURLcode without_key_log(CURL*, void* ssl_context, void*) {
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(ssl_context), nullptr);
  return CURLE_OK;
}

std::string first_variable(const platform::Environment& environment,
                           std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto value = environment.variable(name);
    if (value && !value->empty()) return *value;
  }
  return {};
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;  // the scheme's default when the URL names none
};

std::optional<UrlParts> url_parts(std::string_view url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<UrlParts> out;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out = UrlParts{scheme, host, port};
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(handle);
  return out;
}

// The resolve pin ("host:port:address,...") that keeps a loopback host away from the system resolver,
// which would ask a name server about a spelling libcurl does not know as local ("localhost.",
// "127.0.0.1."); empty for any other host, and for an IPv6 address, which libcurl never resolves.
std::string loopback_pin(const UrlParts& parts) {
  if (parts.host.starts_with('[')) return {};
  std::string pin;
  for (const std::string& address : loopback_addresses(parts.host)) {
    pin += pin.empty() ? parts.host + ':' + parts.port + ':' : ",";
    pin += address.find(':') == std::string::npos ? address : '[' + address + ']';
  }
  return pin;
}

// The proxy for a URL whose parts libcurl read (none when it could not).
ProxyChoice proxy_for(const std::optional<UrlParts>& parts, const platform::Environment& environment) {
  ProxyChoice choice;
  if (!parts || is_loopback_host(parts->host)) return choice;
  // libcurl itself would read only the lower-case http_proxy; every variable is read here instead.
  choice.proxy = parts->scheme == "https"
                     ? first_variable(environment, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                     : first_variable(environment, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  if (!choice.proxy.empty()) choice.no_proxy = first_variable(environment, {"no_proxy", "NO_PROXY"});
  return choice;
}

}  // namespace

ProxyChoice choose_proxy(std::string_view url, const platform::Environment& environment) {
  return proxy_for(url_parts(url), environment);
}

GatewayRequest build_gateway_request(std::string_view url, std::string_view api_key, bool codex_version) {
  GatewayRequest request;
  request.url = std::string(url);
  if (codex_version) {
    request.url += '?';
    request.url += kCodexVersionQuery;
  }
  request.headers.push_back("Authorization: Bearer " + std::string(api_key));
  request.headers.push_back("Accept: application/json");
  return request;
}

struct HttpClient::Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  std::string roots;
  HttpClientOptions options;

  // The request in flight. `generation` tells an answer of an earlier request from the current one.
  std::uint64_t generation = 0;
  bool active = false;  // the easy handle is attached to the multi handle
  bool head_done = false;
  bool finished = false;
  bool too_large = false;
  CURLcode result = CURLE_OK;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  ~Transfer() {
    detach();
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(header_list);
    curl_slist_free_all(resolve_list);
  }

  void detach() {
    if (active) curl_multi_remove_handle(multi, easy);
    active = false;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      self->headers.clear();  // an interim head (100 Continue) is followed by the real one
    } else if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) self->head_done = true;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      self->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Checked before the piece is kept, so exactly the limit passes and one byte more never lands.
    if (self->body.size() + length > kMaxBodyBytes) {
      self->too_large = true;
      return 0;  // ends the transfer with a write error
    }
    self->body.append(data, length);
    return length;
  }

  // Runs the transfer until its head has arrived (when `until_head`) or until it ends.
  void drive(bool until_head) {
    while (!finished && !(until_head && head_done)) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        finished = true;
        result = CURLE_RECV_ERROR;
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          finished = true;
          result = message->data.result;
        }
      }
      if (finished || (until_head && head_done)) break;
      // libcurl shortens the wait to its own next deadline, so the time limit is kept to the millisecond.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

Result<std::unique_ptr<HttpClient>> HttpClient::create(const HttpClientOptions& options) {
  if (!curl_ready() || options.environment == nullptr) return fail(kNetworkInitFailed);
  auto transfer = std::make_unique<Transfer>();
  transfer->options = options;
  transfer->roots = std::string(builtin_root_certificates());
  if (!options.extra_root_certificates.empty()) {
    if (!is_certificate_bundle(options.extra_root_certificates)) return fail(kNetworkInitFailed);
    transfer->roots += '\n';
    transfer->roots += options.extra_root_certificates;
  }
  // The built-in set never changes during a run; reading it once is enough.
  static const bool builtin_readable = is_certificate_bundle(builtin_root_certificates());
  if (!builtin_readable) return fail(kNetworkInitFailed);
  transfer->multi = curl_multi_init();
  transfer->easy = curl_easy_init();
  if (transfer->multi == nullptr || transfer->easy == nullptr) return fail(kNetworkInitFailed);

  CURL* easy = transfer->easy;
  curl_blob roots{transfer->roots.data(), transfer->roots.size(), CURL_BLOB_NOCOPY};
  bool ok = true;
  const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  // Only the built-in roots: the paths compiled into libcurl (the system store) are switched off.
  set(curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr));
  set(curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &roots));
  // A TLS back end other than OpenSSL refuses this option; the client is then not built at all rather
  // than built with key logging left to the environment.
  set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &without_key_log));
  set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()));
  if (!ok) return fail(kNetworkInitFailed);

  std::unique_ptr<HttpClient> client(new HttpClient());
  client->transfer_ = std::move(transfer);
  return client;
}

HttpClient::~HttpClient() = default;

Result<GatewayResponse> send_gateway_request(HttpClient& client, const GatewayRequest& request) {
  HttpClient::Transfer& t = *client.transfer_;
  t.detach();
  ++t.generation;
  t.head_done = t.finished = t.too_large = false;
  t.result = CURLE_OK;
  t.headers.clear();
  t.body.clear();

  curl_slist* list = nullptr;
  for (const std::string& header : request.headers) {
    curl_slist* grown = curl_slist_append(list, header.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      return fail(kConnectFailed);
    }
    list = grown;
  }
  curl_slist_free_all(t.header_list);
  t.header_list = list;

  const auto parts = url_parts(request.url);
  const ProxyChoice proxy = proxy_for(parts, *t.options.environment);
  curl_slist_free_all(t.resolve_list);
  t.resolve_list = nullptr;
  if (const std::string pin = parts ? loopback_pin(*parts) : std::string(); !pin.empty()) {
    t.resolve_list = curl_slist_append(nullptr, pin.c_str());
    if (t.resolve_list == nullptr) return fail(kConnectFailed);
  }
  bool ok = true;
  const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(t.easy, CURLOPT_URL, request.url.c_str()));
  set(curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.header_list));
  // Both are always set, which also keeps libcurl from reading the proxy variables on its own.
  set(curl_easy_setopt(t.easy, CURLOPT_PROXY, proxy.proxy.c_str()));
  set(curl_easy_setopt(t.easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str()));
  set(curl_easy_setopt(t.easy, CURLOPT_RESOLVE, t.resolve_list));
  set(curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(t.options.time_limit.count())));
  if (!ok || curl_multi_add_handle(t.multi, t.easy) != CURLM_OK) return fail(kConnectFailed);
  t.active = true;

  t.drive(/*until_head=*/true);
  if (!t.head_done) {
    t.detach();
    return fail(t.result == CURLE_OPERATION_TIMEDOUT ? kConnectTimedOut : kConnectFailed);
  }
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  return GatewayResponse(&client, t.generation, status, t.headers);
}

GatewayResponse::GatewayResponse(GatewayResponse&& other) noexcept
    : client_(std::exchange(other.client_, nullptr)),
      generation_(other.generation_),
      status_(other.status_),
      headers_(std::move(other.headers_)) {}

GatewayResponse::~GatewayResponse() {
  if (client_ != nullptr && client_->transfer_->generation == generation_) client_->transfer_->detach();
}

std::expected<std::string, BodyFailure> GatewayResponse::read_body() {
  if (client_ == nullptr || client_->transfer_->generation != generation_)
    return std::unexpected(BodyFailure::Failed);
  HttpClient::Transfer& t = *client_->transfer_;
  t.drive(/*until_head=*/false);
  t.detach();
  client_ = nullptr;
  if (t.too_large) return std::unexpected(BodyFailure::TooLarge);
  if (t.result != CURLE_OK) return std::unexpected(BodyFailure::Failed);
  return std::move(t.body);
}

}  // namespace quillmark::gateway
