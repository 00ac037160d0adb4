// One cold measurement per process: `cold_run MODE FILE` runs one engine on the file once and prints the
// seconds it took. The benchmark starts a fresh process for every run, so each run pays for the first
// touch of its memory the way the program does when it meets a client's file, and the process's peak
// memory is that of one engine alone.
//
// The engine modes read the file as the program reads a client's file and time the engine alone. The
// planning modes time what an import's planning does with the file, its read included, so their references
// ("...-read") time the read too.
#include <toml++/toml.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "formats/json/json_reader.h"
#include "patch/json_patch.h"
#include "patch/toml_patch.h"
#include "platform/file_system.h"
#include "store/claude_settings_writer.h"
#include "store/codex_writer.h"
#include "store/file_primitives.h"

namespace {

namespace patch = quillmark::patch;
namespace store = quillmark::store;
using quillmark::Client;
using quillmark::platform::FileSystem;

// The file's text, or none.
std::optional<std::string> read_text(const std::filesystem::path& file) {
  auto read = store::read_config_text(FileSystem::posix(), file);
  if (!read || !*read) return std::nullopt;
  return std::move(**read);
}

// A selection as the page would send it; the station address only names it, nothing is reached.
quillmark::gateway::SelectionPlan plan_for(Client client) {
  quillmark::gateway::SelectionPlan plan;
  plan.api_key = "sk-bench-0123456789";
  plan.base_url = "https://station.localhost";
  plan.client = client;
  if (client == Client::Codex) {
    plan.default_model = "gpt-5";
    plan.selected_models = {"gpt-5"};
    plan.catalog_text =
        R"({"models": [{"slug": "gpt-5", "context_window": 272000, "effective_context_window_percent": 95}]})";
  } else {
    plan.default_model = "claude-sonnet-4-5";
    plan.selected_models = {"claude-sonnet-4-5", "claude-opus-4-1"};
  }
  return plan;
}

// Where the clients' folders would be: both in the file's folder.
quillmark::ClientLocations locations_at(const std::filesystem::path& file) {
  quillmark::ClientLocations locations;
  locations.home = file.parent_path();
  locations.claude_dir = file.parent_path();
  locations.codex_dir = file.parent_path();
  return locations;
}

struct Timed {
  double seconds = 0;
  long produced = -1;  // the size of what the engine produced, so that nothing is optimised away; -1: failed
};

template <class Work>
Timed timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  Timed out;
  out.produced = work();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

// An engine on the text already read; only the engine is timed.
template <class Engine>
Timed on_text(const std::filesystem::path& file, Engine engine) {
  auto text = read_text(file);
  if (!text) return {};
  return timed([&] { return engine(*text); });
}

using Mode = std::function<Timed(const std::filesystem::path& file)>;

const std::map<std::string, Mode>& modes() {
  static const std::map<std::string, Mode> table = {
      // The TOML document's parse and print, the way the patch engine reads and writes config.toml.
      {"toml-document",
       [](const auto& file) {
         return on_text(file, [](const std::string& text) -> long {
           auto out = patch::apply_toml_patch({}, "config.toml", text);
           return out && *out == text ? static_cast<long>(out->size()) : -1;
         });
       }},
      // Removing the matching members of a wide inline table ("env = { ... }"), then printing.
      {"toml-remove-matching",
       [](const auto& file) {
         return on_text(file, [](const std::string& text) -> long {
           patch::TomlPatchSet edits;
           edits.remove_matching.push_back(
               {{"env"}, [](std::string_view key) { return key.starts_with("OLD_"); }});
           auto out = patch::apply_toml_patch(edits, "config.toml", text);
           return out && out->size() < text.size() ? static_cast<long>(out->size()) : -1;
         });
       }},
      {"toml-tomlplusplus",
       [](const auto& file) {
         return on_text(file, [](const std::string& text) -> long {
           return static_cast<long>(toml::parse(text).size());
         });
       }},
      // The JSON patch engine with no edits: a strict read and a write in the file's style.
      {"json-patch",
       [](const auto& file) {
         return on_text(file, [](const std::string& text) -> long {
           auto out = patch::apply_json_patch({}, "settings.json", text);
           return out ? static_cast<long>(out->size()) : -1;
         });
       }},
      {"json-nlohmann",
       [](const auto& file) {
         return on_text(file, [](const std::string& text) -> long {
           return static_cast<long>(nlohmann::json::parse(text).dump(4).size());
         });
       }},
      // A command call read the way the window's bridge reads one, keeping every repeated key.
      {"json-keeping-repeats",
       [](const auto& file) {
         return on_text(file, [](const std::string& text) -> long {
           auto call = quillmark::formats::json::parse_json_keeping_repeats(text);
           if (!call || !call->value.is_object() || !call->value.contains("args")) return -1;
           return static_cast<long>(call->value.at("args").size());
         });
       }},
      // An import's planning of Codex's files (config.toml and the catalogue) from the folder of FILE.
      {"plan-codex",
       [](const auto& file) {
         return timed([&]() -> long {
           auto writes =
               store::plan_codex_files(FileSystem::posix(), locations_at(file), plan_for(Client::Codex));
           return writes && writes->size() == 2 ? static_cast<long>(writes->back().new_text.size()) : -1;
         });
       }},
      {"toml-tomlplusplus-read",
       [](const auto& file) {
         return timed([&]() -> long {
           auto text = read_text(file);
           return text ? static_cast<long>(toml::parse(*text).size()) : -1;
         });
       }},
      // An import's planning of Claude Code's settings.json from the folder of FILE.
      {"plan-claude-settings",
       [](const auto& file) {
         return timed([&]() -> long {
           auto write = store::plan_claude_settings(FileSystem::posix(), locations_at(file),
                                                    plan_for(Client::Claude), false);
           return write ? static_cast<long>(write->new_text.size()) : -1;
         });
       }},
      {"json-nlohmann-read",
       [](const auto& file) {
         return timed([&]() -> long {
           auto text = read_text(file);
           return text ? static_cast<long>(nlohmann::json::parse(*text).dump(4).size()) : -1;
         });
       }},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !modes().count(argv[1])) {
    std::fprintf(stderr, "usage: cold_run MODE FILE\nmodes:");
    for (const auto& [name, mode] : modes()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const Timed run = modes().at(argv[1])(argv[2]);
  if (run.produced < 0) {
    std::fprintf(stderr, "%s did not go through %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("%.9f\n", run.seconds);
  return 0;
}
