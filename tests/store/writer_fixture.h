// What the writers' tests share: the hand-written expected texts under golden/writers/, one plan to write,
// and the strict re-reading of a planned JSON text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "formats/json/json_reader.h"
#include "gateway/selection_plan.h"
#include "store/store_fixture.h"

namespace quillmark::testing {

// The exact bytes of tests/store/golden/writers/<name>; a missing file fails the test.
inline std::string writer_golden(const std::string& name) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/store/golden/writers/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The golden when a name is given, none otherwise (an absent file).
inline std::optional<std::string> optional_golden(const char* name) {
  if (name == nullptr) return std::nullopt;
  return writer_golden(name);
}

// The plan the goldens were written for: three models, the first the default, options left as they are.
inline gateway::SelectionPlan sample_plan(Client client) {
  gateway::SelectionPlan plan;
  plan.api_key = "sk-test-123";
  plan.base_url = "https://station.localhost";
  plan.default_model = "claude-sonnet-4-5";
  plan.selected_models = {"claude-sonnet-4-5", "claude-opus-4-1", "gpt-5"};
  plan.client = client;
  return plan;
}

// A planned JSON text read back as strict JSON (after one byte-order mark); the root must be an object.
inline Json reread_strict_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto parsed = formats::json::parse_json_strict(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (!parsed) return Json();
  EXPECT_TRUE(parsed->value.is_object());
  EXPECT_FALSE(parsed->has_duplicate_keys);
  return std::move(parsed->value);
}

// The writers' reading through real files in a temporary home.
class WriterFilesTest : public StoreTest {
 protected:
  // A symbolic link at `path` to an ordinary file elsewhere in the home.
  void link_file(const std::filesystem::path& path) {
    put(home.path() / "link-target", "{}");
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(home.path() / "link-target", path);
  }

  // From an empty home arranged by `arrange`, `plan` (answering a Result) must refuse with `sentence` and
  // leave every file as it was.
  template <class Plan>
  void expect_refusal(const std::function<void()>& arrange, Plan plan, const std::string& sentence) {
    std::filesystem::remove_all(home.path());
    std::filesystem::create_directories(home.path());
    arrange();
    std::map<std::string, std::optional<std::string>> before;
    for (const std::string& file : all_files()) before[file] = text_of(home.path() / file);
    auto planned = plan();
    ASSERT_FALSE(planned.has_value());
    EXPECT_EQ(planned.error(), sentence);
    std::map<std::string, std::optional<std::string>> after;
    for (const std::string& file : all_files()) after[file] = text_of(home.path() / file);
    EXPECT_EQ(after, before);
  }
};

}  // namespace quillmark::testing
