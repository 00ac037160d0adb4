/*
 * Runs read_vscode_settings on real files in a temporary home. A test writes a text to the
 * settings path, leaves the path empty or puts a folder there. It then compares the parsed object
 * or the exact error sentence.
 */
#include "store/vscode_settings.h"

#include "store_fixture.h"

namespace quillmark::store {
namespace {

class VscodeSettingsTest : public testing::StoreTest {
 protected:
  Result<Json> read(const std::string& text) {
    put(locations.vscode_settings, text);
    return read_vscode_settings(files, locations);
  }
};

TEST_F(VscodeSettingsTest, MissingOrBlankFilesReadAsAnEmptyObject) {
  auto missing = read_vscode_settings(files, locations);
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(*missing, Json::object());
  // U+3000 and U+00A0 count as blank too, beyond the ASCII white space.
  for (const std::string blank : {"", " \r\n\t", "\u3000\u00A0\n"}) {
    auto found = read(blank);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, Json::object());
  }
}

TEST_F(VscodeSettingsTest, ReadsCommentsTrailingCommasAndLeadingMarks) {
  auto found = read(
      "\xEF\xBB\xBF\xEF\xBB\xBF// user settings\n{\n  /* theme */ \"a\": [1, 2,],\n  \"b\": {\"c\": "
      "true,},\n}\n");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->dump(), R"({"a":[1,2],"b":{"c":true}})");
}

TEST_F(VscodeSettingsTest, ALineCommentEndsAtEveryKindOfLineEnd) {
  for (const std::string end : {"\n", "\r", "\r\n"}) {
    // With a lone CR, a reader that waits for LF would take the whole text as one comment and find
    // no object.
    auto found = read("// user settings" + end + "{\"a\": 1, // last" + end + "}" + end);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->dump(), R"({"a":1})");
  }
}

TEST_F(VscodeSettingsTest, RefusesWhatIsNoObject) {
  // A text with comments or a mark alone is not blank: it is refused, whereas an empty file reads
  // as an empty object.
  const std::string not_object = "VS Code 用户设置必须是对象，未修改配置。";
  const std::pair<std::string, std::string> cases[] = {
      {"[]", not_object},
      {"\"text\"", not_object},
      {"// only a comment\n", not_object},
      {"// only a comment\r/* and another */\r", not_object},
      {"\xEF\xBB\xBF", not_object},
      {"{\"a\": }", "VS Code 用户设置不是有效 JSONC，未修改配置。"},
      {"{'a': 1}", "VS Code 用户设置不是有效 JSONC，未修改配置。"},
  };
  for (const auto& [text, sentence] : cases) {
    auto found = read(text);
    ASSERT_FALSE(found.has_value()) << text;
    EXPECT_EQ(found.error(), sentence) << text;
  }
}

TEST_F(VscodeSettingsTest, FileErrorsPassThrough) {
  // A folder at the file's path makes the read fail whoever runs the test, unlike permission bits,
  // which root passes over.
  std::filesystem::create_directories(locations.vscode_settings);
  EXPECT_EQ(read_vscode_settings(files, locations).error(),
            "无法读取 " + path_text(locations.vscode_settings) + "，请检查文件权限与 UTF-8 编码。");
}

}  // namespace
}  // namespace quillmark::store
