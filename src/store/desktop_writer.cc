/*
 * Plans the four JSON files that point Claude Desktop at the gateway, returning their new texts as
 * a WritePlan and writing nothing itself. Model ids are tested first; then the profile, the
 * profile directory and two config files are planned in that order, and the first failure ends the
 * planning without a plan. The profile and the configs go through a patch of named members, while
 * the directory is parsed, checked and rewritten whole. The order matters because
 * backup_and_commit writes the files in plan order.
 */
#include "store/desktop_writer.h"

#include <array>
#include <unordered_set>

#include "common/text.h"
#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "store/writer_common.h"

namespace quillmark::store {

namespace {

constexpr const char* kModelRefused =
    "Claude 桌面版需要 claude-sonnet-*、claude-opus-*、claude-haiku-* 或 claude-fable-* 模型 ID。"
    "请只勾选兼容模型；其他别名需要中转站提供 Claude 路由。";
constexpr const char* kMetaNotJson = "Claude 桌面配置不是有效 JSON，未修改配置。";
constexpr const char* kMetaNotObject = "Claude 桌面配置格式不正确，未修改配置。";
constexpr const char* kEntriesNotArray = "Claude 桌面配置目录的 entries 格式无效，未修改配置。";
constexpr const char* kEntryUnknown = "Claude 桌面配置目录包含无法识别的条目，未修改配置。";
constexpr const char* kDuplicateId = "Claude 桌面配置目录包含重复的 profile ID，请合并后再导入。";

constexpr std::string_view kProfileName = "quillmark";
constexpr std::string_view kProviderPrefix = "anthropic/";
constexpr std::array<std::string_view, 4> kFamilyPrefixes = {"claude-sonnet-", "claude-opus-",
                                                             "claude-haiku-", "claude-fable-"};
// The profile sets these four at its top level; the other patched files lose them under
// "enterpriseConfig". A gateway member added to the profile may need adding here too.
constexpr std::array<std::string_view, 4> kGatewayMembers = {
    "inferenceProvider", "inferenceGatewayBaseUrl", "inferenceGatewayApiKey", "inferenceGatewayAuthScheme"};

// The duplicate check and the lookup call at("id") unguarded and rely on each element having
// passed this test.
bool is_profile_reference(const Json& element) {
  if (!element.is_object()) return false;
  auto id = element.find("id");
  return id != element.end() && id->is_string();
}

// True for ids of the Claude families Claude Desktop lists: "claude-sonnet-", "claude-opus-",
// "claude-haiku-" or "claude-fable-" and something after it without a "[", ASCII case ignored, after an
// optional leading "anthropic/".
bool is_claude_desktop_model(std::string_view id) {
  // The views below point into this lowered copy, so it must outlive them.
  // "Anthropic/Claude-Opus-4" becomes "claude-opus-4", leaving the tail "4", and is accepted;
  // "claude-opus-" has an empty tail and is refused, as is "claude-opus-4[x]".
  const std::string lowered = ascii_lowercase(id);
  std::string_view rest = lowered;
  if (rest.starts_with(kProviderPrefix)) rest.remove_prefix(kProviderPrefix.size());
  for (std::string_view prefix : kFamilyPrefixes) {
    if (!rest.starts_with(prefix)) continue;
    const std::string_view tail = rest.substr(prefix.size());
    // No family prefix begins another, so the first match can decide.
    return !tail.empty() && tail.find('[') == std::string_view::npos;
  }
  return false;
}

// True when two elements of "entries" have the same "id" (each element an object with a string "id").
bool has_duplicate_profile_id(const Json& entries) {
  // Holds views of the ids inside `entries`, which must not change while the set is in use. Ids
  // are compared exactly, case included.
  std::unordered_set<std::string_view> seen;
  for (const Json& element : entries) {
    // get_ref yields the array's own string; a view of a temporary copy would dangle.
    if (!seen.insert(element.at("id").get_ref<const std::string&>()).second) return true;
  }
  return false;
}

// The first element of "entries" whose "id" is the program's profile id, or null.
Json* find_profile_entry(Json& entries) {
  // The pointer leads into the array, so adding an element may invalidate it.
  for (Json& element : entries) {
    if (element.at("id") == kClaudeDesktopProfileId) return &element;
  }
  return nullptr;
}

}  // namespace

// The default model leads the list and the others follow in selection order: default B with A, B,
// C selected gives B, A, C. The default is listed even when the selection lacks it.
Json claude_desktop_profile_members(const gateway::SelectionPlan& plan, bool tool_search_enabled) {
  Json models = Json::array({plan.default_model});
  for (const std::string& id : plan.selected_models) {
    if (id != plan.default_model) models.push_back(id);
  }
  Json members = Json::object();
  members["inferenceProvider"] = "gateway";
  members["inferenceGatewayBaseUrl"] = plan.base_url;
  members["inferenceGatewayApiKey"] = plan.api_key;
  members["inferenceGatewayAuthScheme"] = "bearer";
  members["inferenceCredentialKind"] = "static";
  members["modelDiscoveryEnabled"] = false;
  members["toolSearchEnabled"] = tool_search_enabled;
  members["inferenceModels"] = std::move(models);
  return members;
}

patch::JsonPatchSet desktop_json_patch(EntryKind kind, const Json& members) {
  patch::JsonPatchSet patch;
  // Each member name becomes a path of one step, so a member is replaced as a whole at the top
  // level.
  for (const auto& [name, value] : members.items()) patch.set.push_back({{name}, value});
  if (kind != EntryKind::ClaudeDesktopProfile) {
    for (std::string_view member : kGatewayMembers)
      patch.remove.push_back({"enterpriseConfig", std::string(member)});
  }
  return patch;
}

namespace {

// One file of the JSON engine: `members` (an object) set in its order; for every kind but the profile the
// gateway members of "enterpriseConfig" are removed as well.
Result<PlannedWrite> plan_desktop_json_file(platform::FileSystem& files, const ClientLocations& locations,
                                            EntryKind kind, const Json& members) {
  return plan_entry_file(
      files, locations, kind, [&](std::string_view file, const std::optional<std::string>& old) {
        return patch::patch_error_text(patch::apply_json_patch(desktop_json_patch(kind, members), file, old));
      });
}

}  // namespace

// A missing, blank or BOM-only file counts as an empty object, so the result then holds one entry
// and "appliedId". Anything else must parse strictly, and an unexpected shape is refused rather
// than repaired.
Result<std::string> plan_desktop_meta_text(std::optional<std::string_view> old) {
  std::string_view text = "{}";
  if (old) {
    const std::string_view unmarked = skip_byte_order_marks(*old);
    if (!is_blank(unmarked)) text = unmarked;
  }
  auto parsed = formats::json::parse_json_strict(text);
  if (!parsed) return fail(kMetaNotJson);
  Json& root = parsed->value;
  if (!root.is_object()) return fail(kMetaNotObject);
  // Only an absent "entries" is created; one present as null or another type fails the array
  // check.
  if (!root.contains("entries")) root["entries"] = Json::array();
  Json& entries = root["entries"];
  if (!entries.is_array()) return fail(kEntriesNotArray);
  for (const Json& element : entries) {
    // Must precede the duplicate check and the lookup, which read "id" without testing for it.
    if (!is_profile_reference(element)) return fail(kEntryUnknown);
  }
  if (has_duplicate_profile_id(entries)) return fail(kDuplicateId);
  // An existing entry is renamed in place, keeping its position and other members, so planning
  // over this function's own result adds no second entry.
  if (Json* own = find_profile_entry(entries)) {
    (*own)["name"] = kProfileName;
  } else {
    Json reference = Json::object();
    reference["id"] = kClaudeDesktopProfileId;
    reference["name"] = kProfileName;
    entries.push_back(std::move(reference));
  }
  root["appliedId"] = kClaudeDesktopProfileId;
  // The pretty writer takes any value the strict reader gives, so there is no failure left to report here.
  return formats::json::write_json_pretty(root, "  ");
}

Result<WritePlan> plan_claude_desktop_files(platform::FileSystem& files, const ClientLocations& locations,
                                            const gateway::SelectionPlan& plan, bool tool_search_enabled) {
  // One unsuitable id refuses the whole plan before any file is planned.
  for (const std::string& id : plan.selected_models) {
    if (!is_claude_desktop_model(id)) return fail(kModelRefused);
  }
  WritePlan writes;
  auto profile = plan_desktop_json_file(files, locations, EntryKind::ClaudeDesktopProfile,
                                        claude_desktop_profile_members(plan, tool_search_enabled));
  if (!profile) return fail(profile.error());
  // Makes the commit write this file as key-holding, and restrict access to it even when its text
  // is already up to date.
  profile->holds_key = true;  // inferenceGatewayApiKey
  writes.push_back(std::move(*profile));

  // Comes after the profile so that, on disk, "appliedId" names the profile only once that file
  // has been written.
  auto meta = plan_entry_file(
      files, locations, EntryKind::ClaudeDesktopMeta,
      [](std::string_view, const std::optional<std::string>& old) { return plan_desktop_meta_text(old); });
  if (!meta) return fail(meta.error());
  writes.push_back(std::move(*meta));

  Json deployment = Json::object();
  deployment["deploymentMode"] = "3p";
  // Neither kind is the profile, so besides setting "deploymentMode" the patch also removes the
  // gateway members from "enterpriseConfig" in both files.
  for (EntryKind kind : {EntryKind::ClaudeThreepConfig, EntryKind::ClaudeDesktopConfig}) {
    auto config = plan_desktop_json_file(files, locations, kind, deployment);
    if (!config) return fail(config.error());
    writes.push_back(std::move(*config));
  }
  return writes;
}

}  // namespace quillmark::store
