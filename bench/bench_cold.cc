// Cold runs, the way the program meets a client's file: once per process. Each measurement starts a fresh
// `cold_run` process that reads an 8 MiB file and runs one engine on it once; the runs of our engine and the
// reference alternate, and the medians are reported side by side with the whole process's peak memory
// (ru_maxrss). Counters: ratio = our engine's median time / the reference's (TOML: at most 0.5), peak_ratio
// = our peak / the reference's (TOML: at most 1.0); *_ms and *_peak_MiB are the medians themselves.
// The planning benchmarks run an import's writers on the file the way the program plans an import.
// The repeated keys benchmark reads a command call of under 1 MiB and times it against another call.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "store/file_primitives.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 9;

struct ColdRun {
  double seconds = 0;       // the engine's own time, as the child measured it
  double wall_seconds = 0;  // the whole process, start to exit
  double peak_mib = 0;      // the process's peak resident memory
};

// Starts `cold_run MODE FILE` and waits for it.
ColdRun run_once(const std::string& mode, const std::string& file) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(QM_COLD_RUN_PATH, QM_COLD_RUN_PATH, mode.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("cold_run " + mode + " failed");
  }
  ColdRun run;
  run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.seconds = std::stod(answer);
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The largest file the program reads, less room for the generator's last block.
constexpr std::size_t kFileSize = quillmark::store::kMaxConfigBytes - 4096;

// A fixture written once to a temporary file that the child processes read.
std::string fixture_file(const std::string& name, const std::string& text) {
  if (text.size() > quillmark::store::kMaxConfigBytes)
    throw std::runtime_error(name + " is over the read limit");
  const fs::path dir = fs::temp_directory_path() / ("quillmark-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Alternates two cold runs, each mode on its own file, and reports their medians and ratios.
void compare_cold(benchmark::State& state, const std::string& ours, const std::string& ours_file,
                  const std::string& reference, const std::string& reference_file) {
  std::vector<double> t[2], wall[2], peak[2];
  for (auto _ : state) {
    for (int r = 0; r < kRuns; ++r) {
      for (int side = 0; side < 2; ++side) {
        // Swap the order every other round so neither engine always runs right after the other.
        const int which = (r % 2) ? 1 - side : side;
        const ColdRun run = which == 0 ? run_once(ours, ours_file) : run_once(reference, reference_file);
        t[which].push_back(run.seconds);
        wall[which].push_back(run.wall_seconds);
        peak[which].push_back(run.peak_mib);
      }
    }
  }
  fs::remove_all(fs::path(ours_file).parent_path());
  fs::remove_all(fs::path(reference_file).parent_path());
  state.counters["ours_ms"] = 1000 * median(t[0]);
  state.counters["ref_ms"] = 1000 * median(t[1]);
  state.counters["ratio"] = median(t[0]) / median(t[1]);
  state.counters["ours_process_ms"] = 1000 * median(wall[0]);
  state.counters["ref_process_ms"] = 1000 * median(wall[1]);
  state.counters["process_ratio"] = median(wall[0]) / median(wall[1]);
  state.counters["ours_peak_MiB"] = median(peak[0]);
  state.counters["ref_peak_MiB"] = median(peak[1]);
  state.counters["peak_ratio"] = median(peak[0]) / median(peak[1]);
}

// Alternates the two engines over the same file.
void compare_cold(benchmark::State& state, const std::string& file, const std::string& ours,
                  const std::string& reference) {
  compare_cold(state, ours, file, reference, file);
}

// Our TOML document's parse and print (through the patch engine, as the program runs it) against toml++'s
// parse of the same 8 MiB config.toml.
void BM_Cold_TomlDocument_vs_TomlPlusPlusParse(benchmark::State& state) {
  const std::string file = fixture_file("config.toml", quillmark::bench::make_config(kFileSize));
  compare_cold(state, file, "toml-document", "toml-tomlplusplus");
}

// Removing the matching half of a 200,000-member inline table and printing, against parsing and printing
// the same file. Linear removal costs about as much again as the parse (ratio about 2); removing one member
// at a time from the front took seconds.
void BM_Cold_RemoveMatchingFromWideInlineTable_vs_ParsePrint(benchmark::State& state) {
  std::string text = "env = { ";
  for (int i = 0; i < 100000; ++i) {
    text += (i ? ", OLD_" : "OLD_") + std::to_string(i) + " = \"x\", KEEP_" + std::to_string(i) + " = " +
            std::to_string(i);
  }
  text += " }\n";
  const std::string file = fixture_file("config.toml", text);
  compare_cold(state, file, "toml-remove-matching", "toml-document");
}

// Our JSON patch engine with no edits (strict read and pretty write) against nlohmann's parse and dump of
// the same 8 MiB settings.json.
void BM_Cold_JsonPatch_vs_NlohmannParseDump(benchmark::State& state) {
  const std::string file = fixture_file("settings.json", quillmark::bench::make_settings(kFileSize, false));
  compare_cold(state, file, "json-patch", "json-nlohmann");
}

// An import's planning of Codex's files from an 8 MiB config.toml (read, parsed, edited and printed, and
// the catalogue planned beside it) against toml++ reading and parsing the same file; peak_ratio at most 1.0.
void BM_Cold_PlanCodex_vs_TomlPlusPlusReadParse(benchmark::State& state) {
  const std::string file = fixture_file("config.toml", quillmark::bench::make_config(kFileSize));
  compare_cold(state, file, "plan-codex", "toml-tomlplusplus-read");
}

// An import's planning of Claude Code's settings.json of 8 MiB against nlohmann reading, parsing and
// dumping the same file.
void BM_Cold_PlanClaudeSettings_vs_NlohmannReadParseDump(benchmark::State& state) {
  const std::string file = fixture_file("settings.json", quillmark::bench::make_settings(kFileSize, false));
  compare_cold(state, file, "plan-claude-settings", "json-nlohmann-read");
}

// A command call whose arguments give one key 64,000 times against one with 64,000 distinct keys of the
// same length, both read the way the window's bridge reads a call (every repeat kept as a member); the
// goal is a ratio of at most 2.
void BM_Cold_RepeatedKeys_vs_DistinctKeys(benchmark::State& state) {
  constexpr int kKeys = 64000;
  std::string repeated = R"({"name": "preview", "args": {)";
  std::string distinct = repeated;
  for (int i = 0; i < kKeys; ++i) {
    const std::string number = std::to_string(i);
    const char* separator = i ? ", " : "";
    repeated += separator + ("\"k00000\": " + number);
    distinct += separator + ("\"k" + std::string(5 - number.size(), '0') + number + "\": " + number);
  }
  repeated += "}}";
  distinct += "}}";
  compare_cold(state, "json-keeping-repeats", fixture_file("repeated.json", repeated), "json-keeping-repeats",
               fixture_file("distinct.json", distinct));
}

BENCHMARK(BM_Cold_TomlDocument_vs_TomlPlusPlusParse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold_RemoveMatchingFromWideInlineTable_vs_ParsePrint)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold_JsonPatch_vs_NlohmannParseDump)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold_PlanCodex_vs_TomlPlusPlusReadParse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold_PlanClaudeSettings_vs_NlohmannReadParseDump)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cold_RepeatedKeys_vs_DistinctKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
