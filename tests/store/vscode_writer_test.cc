/*
 * Checks the planning of VS Code's settings text, first as a change from text to text and then
 * through files. The TEST cases hand old texts to patch_vscode_settings and compare the result or
 * the error sentence; the golden and comment cases also plan their own result a second time, which
 * must change nothing. VscodeFiles goes through plan_vscode_settings instead, which reads the old
 * file in a temporary home and returns the old and new texts without writing.
 */
#include "store/vscode_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "formats/jsonc/jsonc_reader.h"
#include "gateway/claude_env.h"
#include "platform/file_system.h"
#include "store/entry_kind.h"
#include "store/store_fixture.h"
#include "store/vscode_settings.h"
#include "store/writer_fixture.h"

namespace quillmark::store {
namespace {

using testing::optional_golden;
using testing::sample_plan;
using testing::writer_golden;

// Built on the first call and then shared, so plan_text and block_elements work from the same
// pairs in the same order.
const gateway::ClaudeEnv& sample_env() {
  static const gateway::ClaudeEnv env = gateway::build_claude_env(sample_plan(Client::ClaudeVscode), false);
  return env;
}

// No old text stands for a settings file that does not exist; an empty string is a file with
// nothing in it.
Result<std::string> plan_text(const std::optional<std::string>& old) {
  return patch_vscode_settings(old, sample_env());
}

// The planned text read back as JSON with comments; its root is an object.
Json reread_jsonc(const std::string& text) {
  auto parsed = formats::jsonc::parse_jsonc_value(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  // EXPECT_TRUE lets the function go on, so this return keeps parsed->value from being read when
  // there is none.
  if (!parsed) return Json();
  EXPECT_TRUE(parsed->value.is_object());
  return std::move(parsed->value);
}

// The block's pairs as list elements, in the block's order.
Json block_elements() {
  Json list = Json::array();
  for (const auto& [name, value] : sample_env())
    list.push_back(Json::object({{"name", name}, {"value", value}}));
  return list;
}

TEST(VscodeWriter, PlansTheHandWrittenTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "vscode/absent.out.json"},
      {"vscode/realistic.in.json", "vscode/realistic.out.json"},
      {"vscode/tabs.in.json", "vscode/tabs.out.json"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    auto text = plan_text(optional_golden(input));
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, writer_golden(expected));
    reread_jsonc(*text);
    // Planning from the result must give the same bytes, so the block of the first pass is
    // replaced and not added a second time.
    EXPECT_EQ(plan_text(*text), *text);
  }
}

TEST(VscodeWriter, BlankFilesArePlannedFromAnEmptyObject) {
  const std::string absent = writer_golden("vscode/absent.out.json");
  // The marks and white space leave no trace: these texts must give the very bytes planned for an
  // absent file.
  for (const char* old : {"", "  \r\n\t", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}"}) {
    SCOPED_TRACE(old);
    EXPECT_EQ(plan_text(std::string(old)), absent);
  }
}

TEST(VscodeWriter, ListKeepsTheUserElementsAndEndsWithTheBlock) {
  // The old ANTHROPIC_MODEL, AWS_REGION and CLAUDE_CODE_SKIP_AUTH elements are dropped. Both ZED
  // elements stay, in their order, although they share a name, and the second keeps its extra
  // comment member.
  auto text = plan_text(
      "{\"claudeCode.environmentVariables\": [{\"name\": \"ANTHROPIC_MODEL\", \"value\": \"x\"}, {\"name\": "
      "\"ZED\", \"value\": \"1\"}, {\"name\": \"AWS_REGION\", \"value\": \"r\"}, {\"name\": \"ZED\", "
      "\"value\": "
      "\"2\", \"comment\": {\"a\": [1]}}, {\"name\": \"CLAUDE_CODE_SKIP_AUTH\", \"value\": \"\"}]}");
  ASSERT_TRUE(text.has_value()) << text.error();
  Json want = Json::array({Json::object({{"name", "ZED"}, {"value", "1"}}),
                           Json::object({{"name", "ZED"}, {"value", "2"}, {"comment", {{"a", {1}}}}})});
  for (const Json& pair : block_elements()) want.push_back(pair);
  const Json root = reread_jsonc(*text);
  EXPECT_EQ(root["claudeCode.environmentVariables"], want);
  EXPECT_EQ(root["claudeCode.disableLoginPrompt"], true);
}

// The text with every line feed written as CR LF.
std::string with_crlf(std::string_view text) {
  std::string out;
  // Expects lone line feeds: a CR LF already in the text would come out as CR CR LF.
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(VscodeWriter, UserElementsKeepTheCommentsThatStandWithThem) {
  // One pair in the block keeps the expected texts short. ANTHROPIC_API_KEY and CLAUDE_CODE_USE_BEDROCK
  // are managed; ANTHROPIC_BASE_URL is replaced by the block's pair.
  const gateway::ClaudeEnv env = {{"ANTHROPIC_BASE_URL", "https://s.localhost"}};
  struct Case {
    const char* name;
    std::string old;
    std::string expected;
  };
  // A comment goes with the element it stands by. One on the element's own line moves behind the
  // comma that the block now needs; one on a line after the last element stays before the bracket,
  // below the block. In the second case ANTHROPIC_API_KEY vanishes with the comments before and
  // after it. There A is laid out anew, while B, which has a comment inside, keeps its one-line
  // text.
  const Case cases[] = {
      {"after the bracket, and after the last element before the bracket",
       R"({
  "claudeCode.environmentVariables": [ // my proxy, keep
    {"name": "HTTP_PROXY", "value": "http://127.0.0.1:3128"}, /* after mine */ ]
})",
       R"({
  "claudeCode.environmentVariables": [ // my proxy, keep
    {
      "name": "HTTP_PROXY",
      "value": "http://127.0.0.1:3128"
    }, /* after mine */
    {
      "name": "ANTHROPIC_BASE_URL",
      "value": "https://s.localhost"
    }
  ],
  "claudeCode.disableLoginPrompt": true
})"},
      {"before, after and inside elements, and on lines after the last; a managed element takes its own",
       R"({
  "claudeCode.environmentVariables": [
    // before A
    {"name": "A", "value": "1"}, // after A
    /* before the managed one */
    {"name": "ANTHROPIC_API_KEY", "value": "old"}, // after the managed one
    // before B
    // and more
    {"name": "B", /* inside B */ "value": "2"}
    // closing note
  ],
})",
       R"({
  "claudeCode.environmentVariables": [
    // before A
    {
      "name": "A",
      "value": "1"
    }, // after A
    // before B
    // and more
    {"name": "B", /* inside B */ "value": "2"},
    {
      "name": "ANTHROPIC_BASE_URL",
      "value": "https://s.localhost"
    }
    // closing note
  ],
  "claudeCode.disableLoginPrompt": true,
})"},
      {"on one line; the replaced element takes its own",
       R"({"claudeCode.environmentVariables": [/* head */ {"name": "ANTHROPIC_BASE_URL", "value": "x"} /* old url */, {"name": "C", "value": "3"} /* c */]})",
       R"({"claudeCode.environmentVariables": [ /* head */
  {
    "name": "C",
    "value": "3"
  }, /* c */
  {
    "name": "ANTHROPIC_BASE_URL",
    "value": "https://s.localhost"
  }
], "claudeCode.disableLoginPrompt": true})"},
      {"only managed elements: the list's own comments stay",
       R"({
  "claudeCode.environmentVariables": [ /* head */
    {"name": "CLAUDE_CODE_USE_BEDROCK", "value": "1"} // bedrock
    // tail
  ]
})",
       R"({
  "claudeCode.environmentVariables": [ /* head */
    {
      "name": "ANTHROPIC_BASE_URL",
      "value": "https://s.localhost"
    }
    // tail
  ],
  "claudeCode.disableLoginPrompt": true
})"},
      {"line ends CR LF", with_crlf(R"({
  "claudeCode.environmentVariables": [ // head
    {"name": "D", "value": "4"} // d
  ]
}
)"),
       with_crlf(R"({
  "claudeCode.environmentVariables": [ // head
    {
      "name": "D",
      "value": "4"
    }, // d
    {
      "name": "ANTHROPIC_BASE_URL",
      "value": "https://s.localhost"
    }
  ],
  "claudeCode.disableLoginPrompt": true
}
)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = patch_vscode_settings(c.old, env);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, c.expected);
    reread_jsonc(*text);
    // The second pass meets its own ANTHROPIC_BASE_URL element and the comments in their new
    // places, and must leave both as they are.
    EXPECT_EQ(patch_vscode_settings(*text, env), *text);
  }
}

TEST(VscodeWriter, RefusesWhatItCannotEditSafely) {
  const std::pair<const char*, std::string> cases[] = {
      {"{\"a\": }", "VS Code 用户设置不是有效 JSONC，未修改配置。"},
      {"{'a': 1}", "VS Code 用户设置不是有效 JSONC，未修改配置。"},
      {"[]", "VS Code 用户设置必须是对象，未修改配置。"},
      {"// only a comment\n", "VS Code 用户设置必须是对象，未修改配置。"},
      {"{\"claudeCode.environmentVariables\": {}}",
       "claudeCode.environmentVariables 必须是数组，未修改配置。"},
      {"{\"claudeCode.environmentVariables\": null}",
       "claudeCode.environmentVariables 必须是数组，未修改配置。"},
      {"{\"claudeCode.environmentVariables\": [\"A=1\"]}", "Claude VS Code 环境变量格式无效，未修改配置。"},
      {"{\"claudeCode.environmentVariables\": [{\"name\": \"A\", \"value\": 1}]}",
       "Claude VS Code 环境变量格式无效，未修改配置。"},
      {"{\"claudeCode.environmentVariables\": [{\"name\": \"A\"}]}",
       "Claude VS Code 环境变量格式无效，未修改配置。"},
      {"{\"claudeCode.environmentVariables\": [{\"name\": null, \"value\": \"\"}]}",
       "Claude VS Code 环境变量格式无效，未修改配置。"},
      {"{\"claudeCode.disableLoginPrompt\": true, \"claudeCode.disableLoginPrompt\": true}",
       "VS Code 中有重复的 claudeCode.disableLoginPrompt 设置，请合并后再导入。"},
      {"{\"claudeCode.environmentVariables\": [], \"claudeCode.environment\\u0056ariables\": []}",
       "VS Code 中有重复的 claudeCode.environmentVariables 设置，请合并后再导入。"},
  };
  for (const auto& [old, sentence] : cases) {
    SCOPED_TRACE(old);
    auto text = plan_text(std::string(old));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), sentence);
  }
  // Other repeated members are not the writer's business.
  EXPECT_TRUE(plan_text("{\"a\": 1, \"a\": 2}").has_value());
}

// Plans against real files in the fixture's home. A plan carries the old and new texts; putting
// the new one in place is not part of planning.
class VscodeFiles : public testing::WriterFilesTest {
 protected:
  Result<PlannedWrite> plan() {
    return plan_vscode_settings(files, locations, sample_plan(Client::ClaudeVscode), false);
  }
  std::filesystem::path settings() const { return entry_file_path(locations, EntryKind::ClaudeVscode); }
};

TEST_F(VscodeFiles, OldTextIsTheFileAsReadWithItsMark) {
  auto absent = plan();
  ASSERT_TRUE(absent.has_value()) << absent.error();
  EXPECT_EQ(absent->kind, EntryKind::ClaudeVscode);
  // No old text marks a missing file; the blank file further down must give its two characters
  // instead, so the two can be told apart.
  EXPECT_FALSE(absent->old_text.has_value());

  const std::string old = writer_golden("vscode/realistic.in.json");
  put(settings(), old);
  auto existing = plan();
  ASSERT_TRUE(existing.has_value()) << existing.error();
  EXPECT_EQ(existing->old_text, old);
  EXPECT_EQ(existing->new_text, writer_golden("vscode/realistic.out.json"));
  EXPECT_EQ(text_of(settings()), old);

  put(settings(), " \n");
  auto blank = plan();
  ASSERT_TRUE(blank.has_value()) << blank.error();
  EXPECT_EQ(blank->old_text, " \n");
}

TEST_F(VscodeFiles, RefusalsWriteNothing) {
  // The byte FF cannot occur in UTF-8, so this text fails as unreadable and not as bad JSONC.
  expect_refusal([&] { put(settings(), "{\"a\": \"\xFF\"}"); }, [&] { return plan(); },
                 "无法读取 " + path_text(settings()) + "，请检查文件权限与 UTF-8 编码。");
  // The link's target holds a plain empty object, so the link itself is the ground for refusing.
  expect_refusal([&] { link_file(settings()); }, [&] { return plan(); },
                 path_text(settings()) + " 是符号链接，首版不会修改它。");
  expect_refusal(
      [&] { put(settings(), "{\"claudeCode.environmentVariables\": [{\"name\": \"A\", \"value\": 1}]}"); },
      [&] { return plan(); }, "Claude VS Code 环境变量格式无效，未修改配置。");
  // The reader does not look at the list: the same file still gives its settings.
  auto settings = read_vscode_settings(files, locations);
  // expect_refusal clears the home at its start, not at its end, so the file of the last refusal
  // is still there to read.
  ASSERT_TRUE(settings.has_value()) << settings.error();
  EXPECT_TRUE(settings->contains("claudeCode.environmentVariables"));
}

}  // namespace
}  // namespace quillmark::store
