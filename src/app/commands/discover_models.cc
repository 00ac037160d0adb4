#include "app/api_key.h"
#include "app/commands.h"
#include "common/text.h"
#include "formats/json/json_reader.h"
#include "gateway/base_url.h"
#include "gateway/model_list.h"
#include "gateway/route_capabilities.h"

namespace quillmark::app {

namespace {

constexpr const char* kUnauthorized = "密钥未通过验证，请检查是否复制完整。";
constexpr const char* kForbidden = "此密钥没有访问权限，请检查分组、有效期或账户状态。";
constexpr const char* kNoCatalogue =
    "此地址没有提供模型目录，请检查 API 基础地址。首版需要 /v1/models 接口。";
constexpr const char* kRateLimited = "请求过于频繁或额度受限，请稍后重试。";
constexpr const char* kOtherStatus = "模型目录暂时不可用（HTTP {}），配置尚未写入。";
constexpr const char* kReadFailed = "读取模型目录失败，请重试。";
constexpr const char* kTooLarge = "模型目录过大，配置尚未写入。";
constexpr const char* kNotJson = "API 返回的模型目录不是有效 JSON。";
constexpr const char* kNoModels = "密钥返回的模型目录为空，请检查分组是否有可用模型。";

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

std::string status_sentence(long status) {
  switch (status) {
    case 401:
      return kUnauthorized;
    case 403:
      return kForbidden;
    case 404:
    case 405:
      return kNoCatalogue;
    case 429:
      return kRateLimited;
    default:
      return fill(kOtherStatus, {std::to_string(status)});
  }
}

// Statuses by which a station says it does not take the Codex version query.
bool refuses_version_query(long status) {
  return status == 400 || status == 404 || status == 405 || status == 422;
}

// A successful answer's body, parsed: the model list and the route check are read alike.
Result<Json> read_json_answer(gateway::GatewayResponse& response) {
  auto body = response.read_body();
  if (!body) return fail(body.error() == gateway::BodyFailure::TooLarge ? kTooLarge : kReadFailed);
  auto parsed = formats::json::parse_json_strict(*body);
  if (!parsed) return fail(kNotJson);
  return std::move(parsed->value);
}

// The model-list answer whose status decides: for a Codex client, a station that refuses the version
// query is asked once more without it, and the first answer is dropped unread.
Result<gateway::GatewayResponse> request_model_list(gateway::HttpClient& client, const std::string& url,
                                                    const std::string& key, bool codex) {
  if (codex) {
    auto first = gateway::send_gateway_request(client, gateway::build_gateway_request(url, key, true));
    if (!first || !refuses_version_query(first->status())) return first;
  }
  return gateway::send_gateway_request(client, gateway::build_gateway_request(url, key, false));
}

// Every failure of the route check leaves the discovery going on, unverified.
gateway::RouteCapabilities check_route(gateway::HttpClient& client, const std::string& base_url,
                                       const std::string& key) {
  auto response = gateway::send_gateway_request(
      client, gateway::build_gateway_request(base_url + "/v1/conduix/connect", key, false));
  if (!response || !is_success(response->status())) return gateway::unverified_route_capabilities();
  auto document = read_json_answer(*response);
  if (!document) return gateway::unverified_route_capabilities();
  auto capabilities = gateway::read_route_capabilities(*document);
  return capabilities ? std::move(*capabilities) : gateway::unverified_route_capabilities();
}

}  // namespace

Result<Json> discover_models(AppState& state, const DiscoveryInput& input,
                             const gateway::HttpClientOptions& network) {
  auto operation = begin_operation(state);
  if (!operation) return fail(operation.error());
  // From here on the earlier discovery is gone, whatever happens next.
  if (auto cleared = clear_discovery(state); !cleared) return fail(cleared.error());

  auto key = check_api_key(input.api_key);
  if (!key) return fail(key.error());
  auto base_url = gateway::normalize_base_url(input.base_url);
  if (!base_url) return fail(base_url.error());
  gateway::HttpClientOptions options = network;
  if (options.environment == nullptr) options.environment = &state.platform.environment;
  auto client = gateway::HttpClient::create(options);
  if (!client) return fail(gateway::kNetworkInitFailed);

  Json model_list;
  {
    auto response =
        request_model_list(**client, *base_url + "/v1/models", *key, is_codex_client(input.client));
    if (!response) return fail(response.error());
    if (!is_success(response->status())) return fail(status_sentence(response->status()));
    auto parsed = read_json_answer(*response);
    if (!parsed) return fail(parsed.error());
    model_list = std::move(*parsed);
  }

  // The route check comes before the ids are looked at, so an empty list still costs a Claude client both
  // requests.
  gateway::RouteCapabilities capabilities;
  if (is_claude_client(input.client)) capabilities = check_route(**client, *base_url, *key);

  // The ids, their names and the index in one walk over the list.
  gateway::ModelListReading reading = gateway::read_model_list(model_list);
  if (reading.ids.empty()) return fail(kNoModels);

  gateway::DiscoveryData data;
  data.api_key = std::move(*key);
  data.base_url = std::move(*base_url);
  data.models = std::move(reading.models);
  data.capabilities = std::move(capabilities);
  // The index holds positions, not pointers: it stays right when the answer moves into the record.
  data.model_list = std::move(model_list);
  data.model_index = std::move(reading.index);
  data.client = input.client;
  DiscoveryRecord record = create_discovery_record(std::move(data), state.platform.clock);
  Json answer = build_discovery_result(record);

  auto slot = state.discovery.lock();
  if (slot.poisoned()) return fail(kDiscoveryBroken);
  *slot = std::move(record);
  return answer;
}

}  // namespace quillmark::app
