// One cold measurement per process: `cold_run MODE FILE` reads the file as the program reads a client's
// file, runs one engine on it once and prints the seconds the engine took. The benchmark starts a fresh
// process for every run, so each run pays for the first touch of its memory the way the program does when it
// reads a client's file, and the process's peak memory is that of one engine alone.
#include <toml++/toml.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "patch/json_patch.h"
#include "patch/toml_patch.h"
#include "platform/file_system.h"
#include "store/file_primitives.h"

namespace {

namespace patch = quillmark::patch;

// Each engine answers the size of what it produced, so that nothing is optimised away, or -1 when the
// text did not go through.
using Engine = std::function<long(const std::string& text)>;

const std::map<std::string, Engine>& engines() {
  static const std::map<std::string, Engine> table = {
      {"toml-document",  // the way the program reads and writes config.toml
       [](const std::string& text) -> long {
         auto out = patch::apply_toml_patch({}, "config.toml", text);
         return out && *out == text ? static_cast<long>(out->size()) : -1;
       }},
      {"toml-tomlplusplus",
       [](const std::string& text) -> long {
         toml::table table = toml::parse(text);
         return static_cast<long>(table.size());
       }},
      {"json-patch",  // the way the program reads and writes a strict-JSON settings file
       [](const std::string& text) -> long {
         auto out = patch::apply_json_patch({}, "settings.json", text);
         return out ? static_cast<long>(out->size()) : -1;
       }},
      {"json-nlohmann",
       [](const std::string& text) -> long {
         return static_cast<long>(nlohmann::json::parse(text).dump(4).size());
       }},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !engines().count(argv[1])) {
    std::fprintf(stderr, "usage: cold_run MODE FILE\nmodes:");
    for (const auto& [name, engine] : engines()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  auto read = quillmark::store::read_config_text(quillmark::platform::FileSystem::posix(), argv[2]);
  if (!read || !*read) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  const std::string& text = **read;
  const auto start = std::chrono::steady_clock::now();
  const long produced = engines().at(argv[1])(text);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (produced < 0) {
    std::fprintf(stderr, "%s did not read %s back\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("%.9f\n", seconds);
  return 0;
}
