// Reading and printing a large config.toml with the format-preserving document, warm, against toml++
// reading the same text in the same process, and the growth from 1 MiB to 8 MiB (target: at most ten
// times). The program reads config.toml once per process, so the time and memory targets against toml++
// are those of the cold runs (bench_cold.cc); the warm ratio here is for comparison only.
#include <benchmark/benchmark.h>

#include <toml++/toml.h>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "fixtures.h"
#include "formats/toml/toml_reader.h"

namespace {

namespace doc = quillmark::formats::toml;
using quillmark::bench::make_config;

const std::string& config(std::size_t mebibytes) {
  static std::string one = make_config(std::size_t{1} << 20);
  static std::string eight = make_config(std::size_t{8} << 20);
  return mebibytes == 1 ? one : eight;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double parse_and_print(const std::string& text) {
  auto start = std::chrono::steady_clock::now();
  auto parsed = doc::parse_toml(text);
  std::string printed = parsed ? parsed->print() : std::string();
  double took = seconds_since(start);
  if (printed != text) throw std::runtime_error("the document did not print back its text");
  return took;
}

void BM_TomlParsePrint(benchmark::State& state) {
  const std::string& text = config(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = doc::parse_toml(text);
    if (!parsed) state.SkipWithError("the configuration must parse");
    std::string printed = parsed->print();
    benchmark::DoNotOptimize(printed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlParsePrint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_TomlPlusPlusParse(benchmark::State& state) {
  const std::string& text = config(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    toml::table table = toml::parse(text);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlPlusPlusParse)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

double tomlpp_parse(const std::string& text) {
  auto start = std::chrono::steady_clock::now();
  toml::table table = toml::parse(text);
  benchmark::DoNotOptimize(table);
  return seconds_since(start);
}

// The best of a few runs in a row: each reader runs in its own phase, so that neither pays for the memory
// the other just gave back to the system.
template <class Run>
double best_of(int runs, Run run) {
  double best = run();
  for (int i = 1; i < runs; ++i) best = std::min(best, run());
  return best;
}

// ratio = our parse and print / toml++'s parse, on the same 8 MiB text, warm (best of four in a row).
void BM_TomlRatioToTomlPlusPlus(benchmark::State& state) {
  const std::string& text = config(8);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = best_of(4, [&] { return parse_and_print(text); });
    theirs = best_of(4, [&] { return tomlpp_parse(text); });
  }
  state.counters["ratio"] = ours / theirs;
  state.counters["ours_ms"] = 1000 * ours;
  state.counters["tomlpp_ms"] = 1000 * theirs;
}
BENCHMARK(BM_TomlRatioToTomlPlusPlus)->Iterations(1)->Unit(benchmark::kMillisecond);

// growth = time for 8 MiB / time for 1 MiB; must stay at most 10.
void BM_TomlGrowthOneToEight(benchmark::State& state) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small = best_of(8, [&] { return parse_and_print(config(1)); });
    large = best_of(4, [&] { return parse_and_print(config(8)); });
  }
  state.counters["growth"] = large / small;
}
BENCHMARK(BM_TomlGrowthOneToEight)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
