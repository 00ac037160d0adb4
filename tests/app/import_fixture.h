// What the import tests share: a temporary home, a fake station on 127.0.0.1, one application state with
// the platform fakes, and the commands of a whole import (discovery, preview, import, restore) on it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "common/json.h"
#include "formats/json/json_reader.h"
#include "setup/import.h"
#include "store/backup_manifest.h"
#include "store/entry_kind.h"
#include "store/store_fixture.h"
#include "support/fake_platform.h"
#include "support/fake_station.h"
#include "support/replace_all.h"

namespace quillmark::testing {

// The station the goldens were written for is "https://station.localhost" and the home "/home/u"; a test
// puts its own station and home in their place, in the inputs and in the expected texts alike.
inline constexpr std::string_view kGoldenStation = "https://station.localhost";
inline constexpr std::string_view kGoldenHome = "/home/u";

// The exact bytes of tests/<relative>; a missing file fails the test.
inline std::string test_file(const std::string& relative) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A model list answer naming these ids, in order.
inline std::string model_list(const std::vector<std::string>& ids) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back(Json::object({{"id", id}, {"object", "model"}}));
  return Json::object({{"object", "list"}, {"data", data}}).dump();
}

// One entry point's selection, and the station's model list it is chosen from.
struct Selection {
  Client client = Client::Claude;
  std::vector<std::string> models;  // the station's list, also what is ticked
  std::string default_model;
};

// The selections the goldens under tests/store/golden/ were written for.
inline Selection golden_selection(Client client) {
  switch (client) {
    case Client::Claude:
    case Client::ClaudeVscode:
      return {client, {"claude-sonnet-4-5", "claude-opus-4-1", "gpt-5"}, "claude-sonnet-4-5"};
    case Client::ClaudeDesktop:
      return {client, {"claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5"}, "claude-opus-4-1"};
    case Client::Codex:
    case Client::CodexDesktop:
      return {client, {"gpt-5.4", "gpt-5.3-codex"}, "gpt-5.3-codex"};
  }
  return {};
}

inline constexpr const char* kGoldenKey = "sk-test-123";

class ImportTest : public StoreTest {
 protected:
  ImportTest() : state(fakes.with(), locations) {
    network.environment = &quiet_environment;
    network.time_limit = std::chrono::milliseconds(10000);
  }

  // A golden text with this test's station and home in place of the ones it was written for.
  std::string localized(const std::string& text) const {
    return replace_all(replace_all(text, kGoldenStation, station.base_url()), kGoldenHome,
                       home.path().string());
  }
  std::string golden(const std::string& relative) const { return localized(test_file(relative)); }

  std::filesystem::path path_of(store::EntryKind kind) const {
    return store::entry_file_path(locations, kind);
  }

  // Discovers the selection's models at the station; the discovery id, or the sentence. Each command here
  // runs on `state` unless it is given another state, one made from other locations.
  Result<std::string> discover(const Selection& selection) { return discover(state, selection); }
  Result<std::string> discover(app::AppState& on, const Selection& selection) {
    station.on("/v1/models", {StationReply::json(200, model_list(selection.models))});
    auto found = app::discover_models(
        on, app::DiscoveryInput{selection.client, kGoldenKey, station.base_url()}, network);
    if (!found) return fail(found.error());
    return (*found)["discoveryId"].get<std::string>();
  }

  app::SelectionInput input_for(const Selection& selection, const std::string& discovery_id) const {
    app::SelectionInput input;
    input.discovery_id = discovery_id;
    input.selected_models = selection.models;
    input.default_model = selection.default_model;
    return input;
  }

  // A fresh discovery and the import of the selection.
  Result<Json> import(const Selection& selection) { return import(state, selection); }
  Result<Json> import(app::AppState& on, const Selection& selection) {
    auto id = discover(on, selection);
    if (!id) return fail(id.error());
    return app::import_config(on, input_for(selection, *id));
  }

  // The client's restore point as restore_points lists it (codex-desktop under codex).
  Json restore_point(Client client) { return restore_point(state, client); }
  Json restore_point(app::AppState& on, Client client) {
    auto points = app::restore_points(on);
    EXPECT_TRUE(points.has_value());
    const Client listed = store::marker_client(client);
    for (const Json& point : *points)
      if (point["client"] == client_id(listed)) return point;
    return Json();
  }

  // restore_points, then restore_config with the token it gave.
  Result<Json> restore(Client client, bool overwrite_modified = false) {
    return restore(state, client, overwrite_modified);
  }
  Result<Json> restore(app::AppState& on, Client client, bool overwrite_modified = false) {
    const Json point = restore_point(on, client);
    if (!point["reviewId"].is_string()) return fail("no restore point: " + point.dump());
    return app::restore_config(on, client, point["reviewId"].get<std::string>(), overwrite_modified);
  }

  // Every regular file below the home with its bytes, the lock file and safety copies left out: what an
  // operation must leave exactly as it was.
  std::map<std::string, std::string> client_and_marker_files() const {
    std::map<std::string, std::string> out;
    for (const auto& item : std::filesystem::recursive_directory_iterator(home.path())) {
      if (!item.is_regular_file() || item.is_symlink()) continue;
      const auto relative = std::filesystem::relative(item.path(), home.path()).string();
      if (relative == ".quillmark/write.lock" || relative.starts_with(".quillmark/recovery/")) continue;
      out[relative] = *text_of(item.path());
    }
    return out;
  }

  // The client files alone, the program's own data directory left out.
  std::map<std::string, std::string> client_files() const {
    auto out = client_and_marker_files();
    std::erase_if(out, [](const auto& item) { return item.first.starts_with(".quillmark/"); });
    return out;
  }

  // Every file, folder and link below the home: files with their bytes, links with their targets. The lock
  // file and safety copies are in it too, for an operation that must leave nothing at all behind.
  std::map<std::string, std::string> everything() const {
    std::map<std::string, std::string> out;
    for (const auto& item : std::filesystem::recursive_directory_iterator(home.path())) {
      const auto relative = std::filesystem::relative(item.path(), home.path()).native();
      if (item.is_symlink()) {
        out[relative] = "link to " + std::filesystem::read_symlink(item.path()).native();
      } else if (item.is_directory()) {
        out[relative] = "folder";
      } else {
        out[relative] = "file " + text_of(item.path()).value_or("?");
      }
    }
    return out;
  }

  // True when no temporary file of an atomic write is left anywhere below the home.
  bool no_temporary_files() const {
    for (const auto& name : all_files())
      if (name.find(".tmp") != std::string::npos) return false;
    return true;
  }

  FakeStation station;
  PlatformFakes fakes;
  FakeEnvironment quiet_environment;
  gateway::HttpClientOptions network;
  app::AppState state;
  app::Runtime runtime;
};

}  // namespace quillmark::testing
