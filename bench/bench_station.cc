// Reading the largest answers a station may send: a model list at the body limit with the most items that
// are looked at, and a capability document for every one of them.
#include <benchmark/benchmark.h>

#include "formats/json/json_reader.h"
#include "gateway/http_client.h"
#include "gateway/model_list.h"
#include "gateway/route_capabilities.h"

namespace {

using quillmark::Json;
namespace gateway = quillmark::gateway;

// 5,000 distinct models with names, padded with further items up to the body limit.
std::string largest_model_list() {
  std::string text = R"({"data":[)";
  for (int i = 0; i < 5000; ++i) {
    text += R"({"id":"  vendor/model-)" + std::to_string(i) + R"(  ","display_name":"Model )" +
            std::to_string(i) + R"(","owned_by":"x"},)";
  }
  while (text.size() + 32 < gateway::kMaxBodyBytes) text += R"({"id":"extra"},)";
  text += R"({"id":"last"}]})";
  return text;
}

std::string largest_capability_document() {
  std::string text = R"({"object":"harbelon.connect_capabilities","schema_version":1,"models":{)";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) text += ',';
    text +=
        R"("model-)" + std::to_string(4999 - i) +
        R"(":{"messages":{"status":"supported","reason":"ok"},"claude_tool_search":{"status":"unknown","reason":""}})";
  }
  return text + "}}";
}

void BM_ModelListAtTheBodyLimit(benchmark::State& state) {
  const std::string text = largest_model_list();
  for (auto _ : state) {
    auto parsed = quillmark::formats::json::parse_json_strict(text);
    const auto ids = gateway::extract_model_ids(parsed->value);
    const Json* items = gateway::model_items(parsed->value);
    auto models = gateway::model_infos(ids, items);
    benchmark::DoNotOptimize(models);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ModelListAtTheBodyLimit)->Unit(benchmark::kMillisecond);

// What a discovery keeps of that answer once it is parsed (ids, names, the index of both lists), read in
// one walk, beside the same from the three separate readers.
void BM_DiscoveryReadsTheParsedList(benchmark::State& state) {
  const Json answer = quillmark::formats::json::parse_json_strict(largest_model_list())->value;
  for (auto _ : state) {
    if (state.range(0) == 1) {
      auto reading = gateway::read_model_list(answer);
      benchmark::DoNotOptimize(reading);
    } else {
      const auto ids = gateway::extract_model_ids(answer);
      auto models = gateway::model_infos(ids, gateway::model_items(answer));
      auto index = gateway::index_model_list(answer, ids);
      benchmark::DoNotOptimize(models);
      benchmark::DoNotOptimize(index);
    }
  }
}
BENCHMARK(BM_DiscoveryReadsTheParsedList)->ArgName("one_walk")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_CapabilityDocument(benchmark::State& state) {
  const std::string text = largest_capability_document();
  for (auto _ : state) {
    auto parsed = quillmark::formats::json::parse_json_strict(text);
    auto capabilities = gateway::read_route_capabilities(parsed->value);
    benchmark::DoNotOptimize(capabilities);
  }
}
BENCHMARK(BM_CapabilityDocument)->Unit(benchmark::kMillisecond);

}  // namespace
