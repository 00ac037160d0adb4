// The Codex catalogue as every preview of a Codex selection rebuilds it: the most models a selection may
// tick, looked up in a model list with as many items as a discovery reads, then merged as the import does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/json/json_reader.h"
#include "gateway/catalog_merge.h"
#include "gateway/codex_catalog.h"
#include "gateway/selection_plan.h"

namespace {

using quillmark::Json;
namespace gateway = quillmark::gateway;

constexpr int kListItems = 5000;

// Station items with declared sizes and levels; the ticked ids are spread over the whole list.
Json large_model_list() {
  std::string text = R"({"data":[)";
  for (int i = 0; i < kListItems; ++i) {
    if (i > 0) text += ',';
    text += R"({"id":" model-)" + std::to_string(i) +
            R"( ","context_window":128000,"supported_reasoning_levels":[{"effort":"low"},{"effort":"high"}]})";
  }
  text += "]}";
  return quillmark::formats::json::parse_json_strict(text)->value;
}

std::vector<std::string> ticked_ids() {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < gateway::kMaxSelectedModels; ++i) {
    ids.push_back("model-" + std::to_string(kListItems - 1 - i * (kListItems / gateway::kMaxSelectedModels)));
  }
  return ids;
}

void BM_BuildCatalogForLargestSelection(benchmark::State& state) {
  const Json list = large_model_list();
  const auto ids = ticked_ids();
  for (auto _ : state) {
    auto text = gateway::build_model_catalog(list, ids);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BuildCatalogForLargestSelection)->Unit(benchmark::kMillisecond);

void BM_MergeLargestCatalogWithEarlierFile(benchmark::State& state) {
  const std::string built = *gateway::build_model_catalog(large_model_list(), ticked_ids());
  for (auto _ : state) {
    auto merged = gateway::merge_model_catalog(built, built, std::nullopt);
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_MergeLargestCatalogWithEarlierFile)->Unit(benchmark::kMillisecond);

}  // namespace
