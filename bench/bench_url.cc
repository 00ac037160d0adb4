// Cost of bringing a station address into its normalised form, and of the URL parser underneath.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/url/url.h"
#include "gateway/base_url.h"

namespace {

// Addresses as users paste them: plain, with a final /v1 or slash, upper case, ports, loopback,
// international names, IP literals, and a few that are refused.
const std::vector<std::string>& addresses() {
  static const std::vector<std::string> table = {
      "https://api.example.com",
      "https://api.example.com/v1",
      "https://api.example.com/v1/",
      "  HTTPS://API.Example.COM:443/v1/  ",
      "https://gateway.example.net/openai/v1",
      "https://gateway.example.net:8443/proxy/anthropic",
      "https://relay.example.org/api/v1/v1/",
      "http://localhost:3000/v1",
      "http://127.0.0.1:8080",
      "http://[::1]:8787/",
      "https://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95/v1",
      "https://m\xC3\xBCnchen.example/api",
      "https://203.0.113.7:9000/v1",
      "https://[2001:db8::7]/v1",
      "https://api.example.com/v1/messages",
      "https://user:secret@api.example.com",
      "http://api.example.com/v1",
      "api.example.com/v1",
  };
  return table;
}

void BM_NormalizeBaseUrl(benchmark::State& state) {
  const auto& table = addresses();
  std::size_t i = 0;
  for (auto _ : state) {
    auto result = quillmark::gateway::normalize_base_url(table[i]);
    benchmark::DoNotOptimize(result);
    if (++i == table.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeBaseUrl);

void BM_ParseAndSerializeUrl(benchmark::State& state) {
  static const std::vector<std::string> urls = {
      "https://user:pass@sub.example.com:8080/p/a/t/h/../x?query=string&a=b#hash",
      "http://[2001:db8::1]/index.html",
      "http://0x7f.1/",
      "file:///C:/Users/someone/Documents/notes.txt",
      "mailto:someone@example.com?subject=hello",
      "https://xn--mnchen-3ya.de/stra%C3%9Fe",
  };
  std::size_t i = 0;
  for (auto _ : state) {
    auto parsed = quillmark::formats::url::parse_url(urls[i]);
    benchmark::DoNotOptimize(parsed);
    if (parsed) benchmark::DoNotOptimize(quillmark::formats::url::serialize_url(*parsed));
    if (++i == urls.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndSerializeUrl);

// Long hostile input: many "@", a long first segment, many segments and dot segments. The cost must
// grow linearly with the length.
void BM_ParseLongUrl(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string path = "/" + std::string(n, 'x');
  for (std::size_t i = 0; i < n; ++i) path += "/a";
  for (std::size_t i = 0; i < n; ++i) path += "/..";
  for (std::size_t i = 0; i < n; ++i) path += "/%2e%2E";
  const std::string file_url = "file://" + path + "?" + std::string(n, ' ');
  const std::string http_url = "http://" + std::string(n, '@') + "h" + path + "#" + std::string(n, '@');
  for (auto _ : state) {
    auto file = quillmark::formats::url::parse_url(file_url);
    auto http = quillmark::formats::url::parse_url(http_url);
    if (!file || !http) state.SkipWithError("the long inputs must parse");
    benchmark::DoNotOptimize(file);
    benchmark::DoNotOptimize(http);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseLongUrl)->RangeMultiplier(8)->Range(1 << 8, 1 << 17)->Complexity();

}  // namespace
