// The Codex catalogue as every preview of a Codex selection rebuilds it: the most models a selection may
// tick, looked up in a model list with as many items as a discovery reads, then merged as the import does.
// And the selection check against a hostile answer: 200 ids in "data" and about 100,000 items in "models"
// that name none of them, beside a plain answer of the same size (every item in "data").
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/locations.h"
#include "formats/json/json_reader.h"
#include "gateway/catalog_merge.h"
#include "gateway/codex_catalog.h"
#include "gateway/model_list.h"
#include "gateway/selection_plan.h"
#include "store/codex_writer.h"

namespace {

using quillmark::Json;
namespace gateway = quillmark::gateway;

constexpr int kListItems = 5000;

// Station items with declared sizes and levels; the ticked ids are spread over the whole list.
Json large_model_list() {
  std::string text = R"({"data":[)";
  for (int i = 0; i < kListItems; ++i) {
    if (i > 0) text += ',';
    text +=
        R"({"id":" model-)" + std::to_string(i) +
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

// The Codex writer's planning of a second import of that selection to the same station: the catalogue is
// parsed once for the effort check and handed on to the merge with the earlier file.
void BM_PlanCodexWithLargestCatalog(benchmark::State& state) {
  const auto ids = ticked_ids();
  gateway::SelectionPlan plan;
  plan.api_key = "sk-bench";
  plan.base_url = "https://station.localhost";
  plan.client = quillmark::Client::Codex;
  plan.selected_models = ids;
  plan.default_model = ids.front();
  plan.catalog_text = *gateway::build_model_catalog(large_model_list(), ids);
  const quillmark::ClientLocations locations = quillmark::build_locations_under("/home/u");
  quillmark::store::CodexTexts texts;
  texts.config =
      "model_provider = \"quillmark\"\nmodel_catalog_json = \"/home/u/.codex/quillmark-models.json\"\n"
      "[model_providers.quillmark]\nbase_url = \"https://station.localhost/v1\"\n";
  texts.catalog = plan.catalog_text;
  for (auto _ : state) {
    auto planned = quillmark::store::plan_codex_texts(locations, plan, texts);
    if (!planned) state.SkipWithError(planned.error().c_str());
    benchmark::DoNotOptimize(planned);
  }
}
BENCHMARK(BM_PlanCodexWithLargestCatalog)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

constexpr int kHostileExtraItems = 100'000;

std::string station_item(const std::string& id) {
  return R"({"id":")" + id + R"(","context_window":128000})";
}

// Both answers hold the same 200 ticked models first and kHostileExtraItems further items; the hostile
// one puts the further items under "models", where every ticked id is looked for as well.
std::string answer_text(bool hostile) {
  std::string text = R"({"data":[)";
  for (std::size_t i = 0; i < gateway::kMaxSelectedModels; ++i) {
    if (i > 0) text += ',';
    text += station_item("model-" + std::to_string(i));
  }
  text += hostile ? R"(],"models":[)" : ",";
  for (int i = 0; i < kHostileExtraItems; ++i) {
    if (i > 0) text += ',';
    text += station_item("other-" + std::to_string(i));
  }
  text += "]}";
  return text;
}

// The stored discovery as the discovery command leaves it.
gateway::DiscoveryData discovery_of(const std::string& text) {
  gateway::DiscoveryData data;
  data.api_key = "sk-bench";
  data.base_url = "https://station.localhost";
  data.client = quillmark::Client::Codex;
  data.model_list = quillmark::formats::json::parse_json_strict(text)->value;
  const auto ids = gateway::extract_model_ids(data.model_list);
  data.models = gateway::model_infos(ids, gateway::model_items(data.model_list));
  data.model_index = gateway::index_model_list(data.model_list, ids);
  return data;
}

double check_seconds(const gateway::DiscoveryData& discovery, const std::vector<std::string>& ticked) {
  const auto started = std::chrono::steady_clock::now();
  auto plan = gateway::build_selection_plan(discovery, ticked, ticked.front());
  benchmark::DoNotOptimize(plan);
  if (!plan) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// One selection check of all 200 ticked models on each answer per iteration, alternating; the counters
// give both times and hostile / plain (the first, cold check of each is reported apart).
void BM_SelectionCheckHostileAgainstPlainAnswer(benchmark::State& state) {
  const std::string plain_text = answer_text(false);
  const std::string hostile_text = answer_text(true);
  const auto plain = discovery_of(plain_text);
  const auto hostile = discovery_of(hostile_text);
  std::vector<std::string> ticked;
  for (const auto& model : hostile.models) ticked.push_back(model.id);
  if (ticked.size() != gateway::kMaxSelectedModels) std::abort();

  const double plain_cold = check_seconds(plain, ticked);
  const double hostile_cold = check_seconds(hostile, ticked);
  double plain_s = 0, hostile_s = 0;
  for (auto _ : state) {
    const double p = check_seconds(plain, ticked);
    const double h = check_seconds(hostile, ticked);
    plain_s += p;
    hostile_s += h;
    state.SetIterationTime(h);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["answer_bytes"] = static_cast<double>(hostile_text.size());
  state.counters["plain_bytes"] = static_cast<double>(plain_text.size());
  state.counters["plain_ms"] = 1000 * plain_s / n;
  state.counters["hostile_ms"] = 1000 * hostile_s / n;
  state.counters["ratio"] = hostile_s / plain_s;
  state.counters["cold_ratio"] = hostile_cold / plain_cold;
}
BENCHMARK(BM_SelectionCheckHostileAgainstPlainAnswer)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
