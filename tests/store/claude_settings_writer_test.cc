/*
 * Checks the planned text for Claude's settings.json at two levels. The text tests go through
 * plan_text, which hands an old text straight to patch_claude_settings and compares the answer
 * with golden files, parsed JSON or an exact refusal sentence. The ClaudeSettingsFiles tests run
 * plan_claude_settings against files in the fixture's home, and also check that planning leaves
 * those files as they were. Both levels take their plan from sample_plan(Client::Claude).
 */
#include "store/claude_settings_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "gateway/claude_env.h"
#include "platform/file_system.h"
#include "store/entry_kind.h"
#include "store/store_fixture.h"
#include "store/writer_fixture.h"

namespace quillmark::store {
namespace {

using testing::optional_golden;
using testing::reread_strict_json;
using testing::sample_plan;
using testing::writer_golden;

// The text tests pass this path as a label for the text; the refusal sentences are expected to
// quote it.
constexpr std::string_view kFile = "/home/u/.claude/settings.json";

// An old text of nullopt stands for a file that does not exist, while an empty string is a file
// with nothing in it. The plan is built anew on each call, so planning twice shares no state.
Result<std::string> plan_text(const std::optional<std::string>& old) {
  const auto plan = sample_plan(Client::Claude);
  return patch_claude_settings(kFile, old, plan, gateway::build_claude_env(plan, false));
}

struct GoldenCase {
  const char* input;  // none: the file does not exist
  const char* expected;
};

TEST(ClaudeSettingsWriter, PlansTheHandWrittenTexts) {
  const GoldenCase cases[] = {
      {nullptr, "claude_settings/absent.out.json"},
      {"claude_settings/realistic.in.json", "claude_settings/realistic.out.json"},
      {"claude_settings/tabs.in.json", "claude_settings/tabs.out.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto text = plan_text(optional_golden(c.input));
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, writer_golden(c.expected));
    reread_strict_json(*text);
    // A file that already holds the planned values comes back unchanged.
    auto again = plan_text(*text);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *text);
  }
}

TEST(ClaudeSettingsWriter, BlankFilesArePlannedFromNothingKeepingOnlyTheirMark) {
  const std::string absent = writer_golden("claude_settings/absent.out.json");
  // Whitespace alone counts as no content, so the second text gives the same result as a missing
  // file. In the third, the three-byte UTF-8 mark is carried over in front of the new text, but
  // the newline after it is not.
  const std::pair<std::string, std::string> cases[] = {
      {"", absent},
      {" \r\n\t\n", absent},
      {"\xEF\xBB\xBF\n", "\xEF\xBB\xBF" + absent},
  };
  for (const auto& [old, want] : cases) {
    auto text = plan_text(old);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, want);
  }
}

TEST(ClaudeSettingsWriter, KeepsUnmanagedEnvNamesAndDropsManagedOnes) {
  // The names test exact spelling: anthropic_base_url and Model differ from managed-looking names
  // by case and must survive, while VERTEX_REGION_X must go.
  auto text = plan_text(
      "{\"env\": {\"CLAUDE_CODE_SKIP_AUTH\": \"1\", \"VERTEX_REGION_X\": \"r\", \"anthropic_base_url\": "
      "\"k\", "
      "\"CLAUDE_CODE_USE_OPENAI\": \"1\", \"CLAUDE_CODE_MAX_OUTPUT_TOKENS\": \"9\"}, \"apiBaseUrl\": \"x\", "
      "\"smallFastModel\": \"y\", \"Model\": \"kept\"}");
  ASSERT_TRUE(text.has_value()) << text.error();
  const Json root = reread_strict_json(*text);
  const Json& env = root["env"];
  EXPECT_FALSE(env.contains("CLAUDE_CODE_SKIP_AUTH"));
  EXPECT_FALSE(env.contains("VERTEX_REGION_X"));
  EXPECT_EQ(env["anthropic_base_url"], "k");
  EXPECT_EQ(env["CLAUDE_CODE_USE_OPENAI"], "1");
  EXPECT_EQ(env["CLAUDE_CODE_MAX_OUTPUT_TOKENS"], "9");
  // Plain byte order would put the upper-case names first. Finding the lower-case one in front
  // shows that surviving entries keep their order from the old text, ahead of names the plan adds.
  EXPECT_EQ(env.begin().key(), "anthropic_base_url");
  EXPECT_FALSE(root.contains("apiBaseUrl"));
  EXPECT_FALSE(root.contains("smallFastModel"));
  EXPECT_EQ(root["Model"], "kept");
  EXPECT_EQ(root.begin().key(), "env");
}

TEST(ClaudeSettingsWriter, RefusesWhatItCannotEditSafely) {
  const std::string file(kFile);
  struct Refusal {
    const char* old;
    std::string sentence;
    bool detail_follows;  // a syntax error ends in the reader's own words
  };
  const Refusal cases[] = {
      {"[]", file + " 里的 <root> 不是对象，为避免覆盖你的配置，没有写入", false},
      {"\"text\"", file + " 里的 <root> 不是对象，为避免覆盖你的配置，没有写入", false},
      {"{\"env\": \"A=1\"}", file + " 里的 env 不是对象，为避免覆盖你的配置，没有写入", false},
      {"{\"env\": [1]}", file + " 里的 env 不是对象，为避免覆盖你的配置，没有写入", false},
      {"{\n  \"model\": \"x\",\n}", "无法解析 " + file + "（第 3 行第 1 列）: ", true},
      {"{\"a\": 1} // note", "无法解析 " + file + "（第 1 行第 10 列）: ", true},
      {"{\"a\": \"\xFF\"}", "无法解析 " + file + "（第 1 行第 8 列）: 不是 UTF-8 文本", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old);
    auto text = plan_text(std::string(c.old));
    ASSERT_FALSE(text.has_value());
    if (c.detail_follows) {
      EXPECT_TRUE(text.error().starts_with(c.sentence)) << text.error();
      // The prefix alone would also match a sentence with no detail, so the length shows that
      // something follows it.
      EXPECT_GT(text.error().size(), c.sentence.size());
    } else {
      EXPECT_EQ(text.error(), c.sentence);
    }
  }
}

class ClaudeSettingsFiles : public testing::WriterFilesTest {
 protected:
  Result<PlannedWrite> plan() {
    return plan_claude_settings(files, locations, sample_plan(Client::Claude), true);
  }
  std::filesystem::path settings() const { return entry_file_path(locations, EntryKind::ClaudeSettings); }
};

TEST_F(ClaudeSettingsFiles, ReadsTheFileAndKeepsItsOldText) {
  auto absent = plan();
  ASSERT_TRUE(absent.has_value()) << absent.error();
  EXPECT_EQ(absent->kind, EntryKind::ClaudeSettings);
  EXPECT_FALSE(absent->old_text.has_value());
  EXPECT_EQ(reread_strict_json(absent->new_text)["env"]["ENABLE_TOOL_SEARCH"], "true");

  const std::string old = writer_golden("claude_settings/realistic.in.json");
  put(settings(), old);
  // Taken before planning and compared afterwards, so a plan that created, changed or removed a
  // file would show up.
  const auto before = all_files();
  auto existing = plan();
  ASSERT_TRUE(existing.has_value()) << existing.error();
  EXPECT_EQ(existing->old_text, old);
  EXPECT_EQ(all_files(), before);
  EXPECT_EQ(text_of(settings()), old);
}

TEST_F(ClaudeSettingsFiles, ReadAndEngineRefusalsWriteNothing) {
  const std::string path = path_text(settings());
  // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. Here the refusal comes from
  // reading the file, so it gives no line or column, unlike the same kind of fault in plan_text.
  expect_refusal([&] { put(settings(), "{\"a\": \"\xC3\x28\"}"); }, [&] { return plan(); },
                 "无法读取 " + path + "，请检查文件权限与 UTF-8 编码。");
  expect_refusal([&] { link_file(settings()); }, [&] { return plan(); },
                 path + " 是符号链接，首版不会修改它。");
  // A null env is present but is no object, so it is refused and not treated as a missing env.
  expect_refusal([&] { put(settings(), "{\"env\": null}"); }, [&] { return plan(); },
                 path + " 里的 env 不是对象，为避免覆盖你的配置，没有写入");
}

}  // namespace
}  // namespace quillmark::store
