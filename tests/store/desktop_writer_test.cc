/*
 * Checks how the Claude desktop files are planned: the new text each one gets from its old text,
 * and the sentence that refuses an input which can't be edited. The first tests work on text
 * alone, through `patch_text` and `plan_desktop_meta_text`, against golden files or inline
 * strings. The `DesktopFiles` tests put files on disk and call `plan_claude_desktop_files`, which
 * reads them and returns a list of writes with old and new texts. Planning itself writes nothing,
 * so the tests look at the returned list, and some also check that the disk is unchanged.
 */
#include "store/desktop_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "store/store_fixture.h"
#include "store/writer_fixture.h"

namespace quillmark::store {
namespace {

using testing::optional_golden;
using testing::reread_strict_json;
using testing::writer_golden;

const std::string kId(kClaudeDesktopProfileId);

// The default model is deliberately second in the selection, so a test can see it moved to the
// front: sonnet, opus, haiku here becomes opus, sonnet, haiku in the profile's `inferenceModels`.
gateway::SelectionPlan desktop_plan() {
  gateway::SelectionPlan plan = testing::sample_plan(Client::ClaudeDesktop);
  plan.default_model = "claude-opus-4-1";
  plan.selected_models = {"claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5"};
  return plan;
}

// Applies the patch of one file kind to `old`, where nullopt means the file is absent, and turns a
// patch error into its sentence. "f.json" is the file name such a sentence will show.
Result<std::string> patch_text(EntryKind kind, const std::optional<std::string>& old, const Json& members) {
  return patch::patch_error_text(patch::apply_json_patch(desktop_json_patch(kind, members), "f.json", old));
}

// The one member these tests set in both config files; the profile gets its own set of members
// instead.
Json deployment() {
  return Json::object({{"deploymentMode", "3p"}});
}

// Runs each input through its planner twice: once against a golden text, then on its own output,
// which must come back byte for byte. An empty file has to give the same text as an absent one.
TEST(DesktopWriter, PlansTheHandWrittenTexts) {
  const Json profile = claude_desktop_profile_members(desktop_plan(), false);
  struct Case {
    EntryKind kind;
    // Null stands for a file that doesn't exist, as opposed to "empty.in", which exists and holds
    // a text.
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {EntryKind::ClaudeDesktopProfile, nullptr, "desktop/profile_absent.out.json"},
      {EntryKind::ClaudeDesktopProfile, "desktop/profile_realistic.in.json",
       "desktop/profile_realistic.out.json"},
      {EntryKind::ClaudeDesktopProfile, "empty.in", "desktop/profile_absent.out.json"},
      {EntryKind::ClaudeThreepConfig, nullptr, "desktop/config_absent.out.json"},
      {EntryKind::ClaudeDesktopConfig, "empty.in", "desktop/config_absent.out.json"},
      {EntryKind::ClaudeDesktopConfig, "desktop/config_realistic.in.json",
       "desktop/config_realistic.out.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // One arm is a named object and the other a temporary, so the conditional makes a temporary
    // copy either way; binding it to a const reference keeps it alive until the end of the loop
    // body.
    const Json& members = c.kind == EntryKind::ClaudeDesktopProfile ? profile : deployment();
    auto text = patch_text(c.kind, optional_golden(c.input), members);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, writer_golden(c.expected));
    reread_strict_json(*text);
    // Importing the same members again must change nothing, or each import would rewrite the file.
    EXPECT_EQ(patch_text(c.kind, *text, members), *text);
  }
  // The cast gives both elements the type `const char*`; with a bare nullptr the list's element
  // type could not be deduced.
  for (const char* input : {static_cast<const char*>(nullptr), "desktop/meta_realistic.in.json"}) {
    const char* expected = input ? "desktop/meta_realistic.out.json" : "desktop/meta_absent.out.json";
    SCOPED_TRACE(expected);
    auto text = plan_desktop_meta_text(optional_golden(input));
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, writer_golden(expected));
    reread_strict_json(*text);
    EXPECT_EQ(plan_desktop_meta_text(*text), *text);
  }
}

// Compares whole strings, because member order, indentation and the missing final newline are all
// part of the result. Other entries stay in their order with the program's own appended last: b,
// a, then `kId`.
TEST(DesktopWriter, MetaKeepsOtherProfilesAndIsWrittenInItsOwnLayout) {
  const std::string absent = writer_golden("desktop/meta_absent.out.json");
  // The first four inputs hold nothing to keep and end as the absent file does, even two
  // byte-order marks followed by blanks. A null `appliedId` is filled in where it stands, ahead of
  // the added `entries`. An entry that already has `kId` gains its name and is not added a second
  // time.
  const std::pair<std::string, std::string> cases[] = {
      {"", absent},
      {"\xEF\xBB\xBF\xEF\xBB\xBF \r\n", absent},
      {"{}", absent},
      {"{\"entries\": []}", absent},
      {"{\"appliedId\": null}", "{\n  \"appliedId\": \"" + kId +
                                    "\",\n  \"entries\": [\n    {\n      \"id\": \"" + kId +
                                    "\",\n      \"name\": \"quillmark\"\n    }\n  ]\n}"},
      {"{\"entries\":[{\"id\":\"b\"},{\"id\":\"a\",\"n\":[]}]}\n",
       "{\n  \"entries\": [\n    {\n      \"id\": \"b\"\n    },\n    {\n      \"id\": \"a\",\n      \"n\": "
       "[]\n    },\n"
       "    {\n      \"id\": \"" +
           kId + "\",\n      \"name\": \"quillmark\"\n    }\n  ],\n  \"appliedId\": \"" + kId + "\"\n}"},
      {"{\"entries\":[{\"id\":\"" + kId + "\"}],\"appliedId\":\"" + kId + "\"}",
       "{\n  \"entries\": [\n    {\n      \"id\": \"" + kId +
           "\",\n      \"name\": \"quillmark\"\n    }\n  ],\n"
           "  \"appliedId\": \"" +
           kId + "\"\n}"},
  };
  for (const auto& [old, want] : cases) {
    SCOPED_TRACE(old);
    auto text = plan_desktop_meta_text(old);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, want);
  }
}

// The sentences follow the order of the checks: strict JSON (no trailing comma, comment or second
// value), an object at the root, an array in `entries`, a string `id` in each element, then no
// repeated id. A null `entries` is refused, although a missing one is accepted and so is a null
// `appliedId`.
TEST(DesktopWriter, MetaRefusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"entries\": [],}", "Claude 桌面配置不是有效 JSON，未修改配置。"},
      {"// note\n{}", "Claude 桌面配置不是有效 JSON，未修改配置。"},
      {"{} {}", "Claude 桌面配置不是有效 JSON，未修改配置。"},
      {"[]", "Claude 桌面配置格式不正确，未修改配置。"},
      {"\xEF\xBB\xBF\"x\"", "Claude 桌面配置格式不正确，未修改配置。"},
      {"{\"entries\": {}}", "Claude 桌面配置目录的 entries 格式无效，未修改配置。"},
      {"{\"entries\": null}", "Claude 桌面配置目录的 entries 格式无效，未修改配置。"},
      {"{\"entries\": [{\"id\": 7}]}", "Claude 桌面配置目录包含无法识别的条目，未修改配置。"},
      {"{\"entries\": [\"a\"]}", "Claude 桌面配置目录包含无法识别的条目，未修改配置。"},
      {"{\"entries\": [{\"name\": \"x\"}]}", "Claude 桌面配置目录包含无法识别的条目，未修改配置。"},
      // Every element is checked before duplicates are looked for.
      {"{\"entries\": [{\"id\": \"a\"}, {\"id\": \"a\"}, 3]}",
       "Claude 桌面配置目录包含无法识别的条目，未修改配置。"},
      {"{\"entries\": [{\"id\": \"a\"}, {\"id\": \"b\"}, {\"id\": \"a\"}]}",
       "Claude 桌面配置目录包含重复的 profile ID，请合并后再导入。"},
  };
  for (const auto& [old, sentence] : cases) {
    SCOPED_TRACE(old);
    auto text = plan_desktop_meta_text(std::string_view(old));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), sentence);
  }
}

// The four gateway members are taken out, but the object that held them stays, even when that
// leaves it empty. An `enterpriseConfig` that isn't an object can't be edited and stops the patch.
TEST(DesktopWriter, EnterpriseConfigLosesOnlyTheGatewayMembers) {
  auto emptied =
      patch_text(EntryKind::ClaudeThreepConfig,
                 "{\"enterpriseConfig\": {\"inferenceProvider\": \"x\", \"inferenceGatewayBaseUrl\": "
                 "\"y\", \"inferenceGatewayApiKey\": \"z\", \"inferenceGatewayAuthScheme\": \"w\"}}",
                 deployment());
  EXPECT_EQ(emptied, "{\n  \"enterpriseConfig\": {},\n  \"deploymentMode\": \"3p\"\n}");
  auto refused = patch_text(EntryKind::ClaudeDesktopConfig, "{\"enterpriseConfig\": \"x\"}", deployment());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "f.json 里的 enterpriseConfig 不是对象，为避免覆盖你的配置，没有写入");
  // The profile keeps an "enterpriseConfig" of any kind: it is not edited there.
  auto profile = patch_text(EntryKind::ClaudeDesktopProfile, "{\"enterpriseConfig\": \"x\"}", deployment());
  EXPECT_TRUE(profile.has_value());
}

// Runs the planner on real files at the paths `entry_file_path` gives, with a valid selection
// unless the test passes its own.
class DesktopFiles : public testing::WriterFilesTest {
 protected:
  Result<WritePlan> plan(const gateway::SelectionPlan& selection = desktop_plan()) {
    return plan_claude_desktop_files(files, locations, selection, true);
  }
  std::filesystem::path at(EntryKind kind) const { return entry_file_path(locations, kind); }
};

// An id may carry one "anthropic/" prefix, in either case, and then needs a listed family followed
// by at least one more character. So "claude-sonnet-x" passes, while "claude-sonnet-" and a
// doubled prefix do not.
TEST_F(DesktopFiles, AcceptsOnlyTheClaudeFamiliesItLists) {
  const std::string refused =
      "Claude 桌面版需要 claude-sonnet-*、claude-opus-*、claude-haiku-* 或 claude-fable-* 模型 ID。"
      "请只勾选兼容模型；其他别名需要中转站提供 Claude 路由。";
  // Each id alone, and each after an accepted one, so that every selected id is seen to be checked.
  const auto plan_with = [&](std::vector<std::string> ids) {
    gateway::SelectionPlan selection = desktop_plan();
    // The default has to be copied out before the next statement moves `ids` away.
    selection.default_model = ids.front();
    selection.selected_models = std::move(ids);
    return plan(selection);
  };
  for (const char* id : {"Claude-Sonnet-4-5", "ANTHROPIC/claude-haiku-4", "claude-opus-4", "claude-fable-1",
                         "anthropic/CLAUDE-OPUS-4-1-20250805", "claude-sonnet-x"}) {
    auto writes = plan_with({id});
    EXPECT_TRUE(writes.has_value()) << id << ": " << writes.error();
  }
  for (const char* id : {"claude-sonnet-", "claude-sonnet-4[1m]", "claude-3-5-sonnet", "anthropic/", "",
                         "anthropic/anthropic/claude-opus-4", "openai/claude-opus-4", " claude-opus-4",
                         "claude-opus", "gpt-5"}) {
    // In the second list the default is an accepted id and the bad one comes last, so a check of
    // the default or of the first id alone would let it through.
    for (auto ids : {std::vector<std::string>{id}, std::vector<std::string>{"claude-opus-4", id}}) {
      auto writes = plan_with(ids);
      ASSERT_FALSE(writes.has_value()) << id;
      EXPECT_EQ(writes.error(), refused) << id;
    }
  }
}

// With no files on disk, each write carries no old text, and the order of the list is fixed:
// profile, meta, then the two configs.
TEST_F(DesktopFiles, PlansFourFilesInOrderFromNothing) {
  auto writes = plan();
  ASSERT_TRUE(writes.has_value()) << writes.error();
  ASSERT_EQ(writes->size(), 4u);
  const EntryKind order[] = {EntryKind::ClaudeDesktopProfile, EntryKind::ClaudeDesktopMeta,
                             EntryKind::ClaudeThreepConfig, EntryKind::ClaudeDesktopConfig};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*writes)[i].kind, order[i]);
    EXPECT_FALSE((*writes)[i].old_text.has_value());
  }
  const Json profile = reread_strict_json((*writes)[0].new_text);
  EXPECT_EQ(profile["toolSearchEnabled"], true);
  EXPECT_EQ(profile["inferenceModels"],
            Json::array({"claude-opus-4-1", "claude-sonnet-4-5", "claude-haiku-4-5"}));
  EXPECT_EQ((*writes)[1].new_text, writer_golden("desktop/meta_absent.out.json"));
  EXPECT_EQ((*writes)[2].new_text, writer_golden("desktop/config_absent.out.json"));
  EXPECT_EQ((*writes)[3].new_text, writer_golden("desktop/config_absent.out.json"));
  EXPECT_TRUE(all_files().empty());
}

// The old text is kept as the raw bytes read, not as a parsed and reprinted form.
TEST_F(DesktopFiles, KeepsTheOldTextsExactlyAsRead) {
  const std::string meta = writer_golden("desktop/meta_realistic.in.json");
  const std::string config = writer_golden("desktop/config_realistic.in.json");
  put(at(EntryKind::ClaudeDesktopMeta), meta);
  put(at(EntryKind::ClaudeThreepConfig), config);
  // A file of blanks is patched like an empty one, yet its old text must be the three spaces and
  // not nullopt, since the file does exist.
  put(at(EntryKind::ClaudeDesktopConfig), "   ");
  auto writes = plan();
  ASSERT_TRUE(writes.has_value()) << writes.error();
  EXPECT_EQ((*writes)[1].old_text, meta);
  EXPECT_EQ((*writes)[1].new_text, writer_golden("desktop/meta_realistic.out.json"));
  EXPECT_EQ((*writes)[2].old_text, config);
  EXPECT_EQ((*writes)[2].new_text, writer_golden("desktop/config_realistic.out.json"));
  EXPECT_EQ((*writes)[3].old_text, "   ");
  EXPECT_EQ(text_of(at(EntryKind::ClaudeDesktopMeta)), meta);
}

// Each case gives an arrangement, a planner and the sentence expected. The cases rely on not
// seeing one another's files: a linked profile left over from an earlier one would answer first in
// those that follow.
TEST_F(DesktopFiles, TheFirstFailureAnswersAndNothingIsWritten) {
  const auto link_sentence = [&](EntryKind kind) {
    return path_text(at(kind)) + " 是符号链接，首版不会修改它。";
  };
  const auto planner = [&] { return plan(); };
  // Three accepted models with a foreign one at the end, so the refusal depends on looking through
  // the whole selection.
  gateway::SelectionPlan foreign = desktop_plan();
  foreign.selected_models.push_back("gpt-5");
  // A foreign model is refused before any file is read.
  expect_refusal(
      [&] { link_file(at(EntryKind::ClaudeDesktopProfile)); }, [&] { return plan(foreign); },
      "Claude 桌面版需要 claude-sonnet-*、claude-opus-*、claude-haiku-* 或 claude-fable-* 模型 ID。"
      "请只勾选兼容模型；其他别名需要中转站提供 Claude 路由。");
  expect_refusal([&] { link_file(at(EntryKind::ClaudeDesktopProfile)); }, planner,
                 link_sentence(EntryKind::ClaudeDesktopProfile));
  expect_refusal(
      [&] { put(at(EntryKind::ClaudeDesktopProfile), "[]"); }, planner,
      path_text(at(EntryKind::ClaudeDesktopProfile)) + " 里的 <root> 不是对象，为避免覆盖你的配置，没有写入");
  // A bad _meta.json stops before the configs are read.
  expect_refusal(
      [&] {
        // Two faults at once: the sentence about `entries` shows that the meta file was judged
        // before the linked config was reached.
        put(at(EntryKind::ClaudeDesktopMeta), "{\"entries\": 1}");
        link_file(at(EntryKind::ClaudeThreepConfig));
      },
      planner, "Claude 桌面配置目录的 entries 格式无效，未修改配置。");
  expect_refusal([&] { link_file(at(EntryKind::ClaudeThreepConfig)); }, planner,
                 link_sentence(EntryKind::ClaudeThreepConfig));
  // The last file in the order, so the three before it have been planned by now; its failure still
  // refuses the plan as a whole. The sentence names the real path where `patch_text` would say
  // "f.json".
  expect_refusal([&] { put(at(EntryKind::ClaudeDesktopConfig), "{\"enterpriseConfig\": \"x\"}"); }, planner,
                 path_text(at(EntryKind::ClaudeDesktopConfig)) +
                     " 里的 enterpriseConfig 不是对象，为避免覆盖你的配置，没有写入");
}

}  // namespace
}  // namespace quillmark::store
