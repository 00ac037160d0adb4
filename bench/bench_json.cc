// The JSON engines on settings files of realistic shape (wide objects: tens of thousands of keys in one
// object). Each *_vs_* benchmark times our engine and a reference in the same process, alternately, and
// reports ratio = our total time / the reference's; the goal is at most 1.0. The Linear_* benchmarks
// report ratio = best time on 8 MiB / best time on 1 MiB; the goal is at most 10.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "fixtures.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "formats/jsonc/jsonc_reader.h"
#include "formats/jsonc/jsonc_tree.h"
#include "patch/json_patch.h"

namespace {

using quillmark::Json;
namespace json = quillmark::formats::json;
namespace jsonc = quillmark::formats::jsonc;
namespace patch = quillmark::patch;
using quillmark::bench::make_settings;

constexpr std::size_t kMiB = 1024 * 1024;

const std::string& settings(std::size_t mib, bool comments) {
  // Keep freed memory in the process. Otherwise the allocator hands the pages of one 8 MiB document back to
  // the kernel and the next run takes a page fault for each again; on a loaded virtual machine those faults
  // cost more than the parsing and swamp both the comparisons and the linearity ratios. The setting holds
  // for our engines and the references alike.
  static const bool kept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
  }();
  (void)kept;
  static std::string cache[2][9];
  std::string& s = cache[comments ? 1 : 0][mib];
  if (s.empty()) s = make_settings(mib * kMiB, comments);
  return s;
}

bool is_anthropic(std::string_view key) {
  return key.starts_with("ANTHROPIC_");
}

patch::JsonPatchSet few_edits() {
  patch::JsonPatchSet p;
  p.remove_matching.push_back({{"env"}, &is_anthropic});
  p.remove.push_back({"apiKeyHelper"});
  p.set.push_back({{"env", "ANTHROPIC_BASE_URL"}, "https://station.example"});
  p.set.push_back({{"model"}, "opus"});
  p.set_if_absent.push_back({{"permissions"}, Json::object()});
  p.remove_if_equals.push_back({{"final.setting"}, {Json(nullptr)}});
  return p;
}

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `ours` as the benchmark's own time and `reference` beside it; reports the ratio of the totals.
void compare(benchmark::State& state, const std::function<void()>& ours,
             const std::function<void()>& reference) {
  double ours_total = 0;
  double reference_total = 0;
  for (auto _ : state) {
    const double t = seconds(ours);
    state.SetIterationTime(t);
    ours_total += t;
    reference_total += seconds(reference);
  }
  state.counters["ratio"] = ours_total / reference_total;
  state.counters["reference_ms"] = reference_total * 1000 / static_cast<double>(state.iterations());
}

// The machine's other work only ever adds time, so the fastest run of each size is the fairest estimate.
void linear(benchmark::State& state, const std::function<void(const std::string&)>& engine, bool comments) {
  const std::string& small = settings(1, comments);
  const std::string& large = settings(8, comments);
  double small_best = 1e9;
  double large_best = 1e9;
  for (auto _ : state) {
    const double t = seconds([&] { engine(large); });
    state.SetIterationTime(t);
    large_best = std::min(large_best, t);
    small_best = std::min(small_best, seconds([&] { engine(small); }));
  }
  state.counters["ratio"] = large_best / small_best;
}

void BM_ApplyJsonPatch_vs_NlohmannParseDump(benchmark::State& state) {
  const std::string& text = settings(8, false);
  const auto edits = few_edits();
  compare(
      state, [&] { benchmark::DoNotOptimize(patch::apply_json_patch(edits, "settings.json", text)); },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text).dump(4)); });
}

void BM_StrictRead_vs_NlohmannParse(benchmark::State& state) {
  const std::string& text = settings(8, false);
  compare(
      state, [&] { benchmark::DoNotOptimize(json::parse_json_strict(text)); },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}

void BM_JsoncTreeParsePrint_vs_NlohmannParse(benchmark::State& state) {
  const std::string& text = settings(8, true);
  compare(
      state,
      [&] {
        auto tree = jsonc::parse_jsonc_tree(text);
        benchmark::DoNotOptimize(std::string(tree->text()));
      },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, true, true)); });
}

void BM_JsoncTreeEditPrint_vs_NlohmannParse(benchmark::State& state) {
  const std::string& text = settings(8, true);
  const Json env = Json::array({Json::object({{"name", "ANTHROPIC_BASE_URL"}, {"value", "https://x"}})});
  compare(
      state,
      [&] {
        auto tree = jsonc::parse_jsonc_tree(text);
        const auto root = *tree->root();
        tree->replace_value(*tree->find_member(root, "final.setting"), true);
        tree->append_member(root, "claudeCode.environmentVariables", env);
        benchmark::DoNotOptimize(std::string(tree->text()));
      },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, true, true)); });
}

void BM_JsoncValue_vs_NlohmannParse(benchmark::State& state) {
  const std::string& text = settings(8, true);
  compare(
      state, [&] { benchmark::DoNotOptimize(jsonc::parse_jsonc_value(text)); },
      [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, true, true)); });
}

void BM_Linear_ApplyJsonPatch(benchmark::State& state) {
  const auto edits = few_edits();
  linear(
      state, [&](const std::string& t) { benchmark::DoNotOptimize(patch::apply_json_patch(edits, "s", t)); },
      false);
}

void BM_Linear_StrictRead(benchmark::State& state) {
  linear(
      state, [](const std::string& t) { benchmark::DoNotOptimize(json::parse_json_strict(t)); }, false);
}

void BM_Linear_Writer(benchmark::State& state) {
  const Json small = json::parse_json_strict(settings(1, false))->value;
  const Json large = json::parse_json_strict(settings(8, false))->value;
  double small_best = 1e9;
  double large_best = 1e9;
  for (auto _ : state) {
    const double t = seconds([&] { benchmark::DoNotOptimize(json::write_json_pretty(large, "    ")); });
    state.SetIterationTime(t);
    large_best = std::min(large_best, t);
    small_best = std::min(small_best,
                          seconds([&] { benchmark::DoNotOptimize(json::write_json_pretty(small, "    ")); }));
  }
  state.counters["ratio"] = large_best / small_best;
}

void BM_Linear_JsoncValue(benchmark::State& state) {
  linear(
      state, [](const std::string& t) { benchmark::DoNotOptimize(jsonc::parse_jsonc_value(t)); }, true);
}

void BM_Linear_JsoncTreeEditPrint(benchmark::State& state) {
  linear(
      state,
      [](const std::string& t) {
        auto tree = jsonc::parse_jsonc_tree(t);
        const auto root = *tree->root();
        tree->replace_value(*tree->find_member(root, "final.setting"), true);
        tree->append_member(root, "added", Json::array({1, 2}));
        benchmark::DoNotOptimize(std::string(tree->text()));
      },
      true);
}

// The reference's own growth from 1 MiB to 8 MiB, to read the other linearity ratios against.
void BM_Linear_NlohmannParse(benchmark::State& state) {
  linear(
      state, [](const std::string& t) { benchmark::DoNotOptimize(nlohmann::json::parse(t)); }, false);
}

BENCHMARK(BM_ApplyJsonPatch_vs_NlohmannParseDump)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictRead_vs_NlohmannParse)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncTreeParsePrint_vs_NlohmannParse)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncTreeEditPrint_vs_NlohmannParse)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncValue_vs_NlohmannParse)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Linear_ApplyJsonPatch)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Linear_StrictRead)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Linear_Writer)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Linear_JsoncValue)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Linear_JsoncTreeEditPrint)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Linear_NlohmannParse)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
