/*
 * Works out the new settings text in memory by parsing the prepared text twice. The first parse
 * gives a plain JSON value, which checks the environment list and decides which of its elements
 * stay; the second gives a syntax tree, which takes the edits. Elements that stay travel between
 * the two as places in the old list, so both parses must agree on its length. Every refusal comes
 * before the first edit, and planning wraps the patch for the settings file.
 */
#include "store/vscode_writer.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "formats/jsonc/jsonc_tree.h"
#include "gateway/managed_keys.h"
#include "store/entry_kind.h"
#include "store/vscode_settings.h"
#include "store/writer_common.h"

namespace quillmark::store {

namespace {

constexpr const char* kListNotArray = "claudeCode.environmentVariables 必须是数组，未修改配置。";
constexpr const char* kBadElement = "Claude VS Code 环境变量格式无效，未修改配置。";
constexpr const char* kNoTree = "无法解析 VS Code 设置。";
constexpr const char* kDuplicateKey = "VS Code 中有重复的 {} 设置，请合并后再导入。";

constexpr std::string_view kListKey = "claudeCode.environmentVariables";
constexpr std::string_view kLoginKey = "claudeCode.disableLoginPrompt";
constexpr std::string_view kToolSearchName = "ENABLE_TOOL_SEARCH";

// Members besides "name" and "value" are allowed, and both strings may be empty.
bool is_env_pair(const Json& element) {
  if (!element.is_object()) return false;
  auto name = element.find("name");
  auto value = element.find("value");
  return name != element.end() && name->is_string() && value != element.end() && value->is_string();
}

using formats::jsonc::JsoncTree;

// An element of the new list: one of the user's elements, by its place in the old list, or a pair of the
// block.
struct Entry {
  std::string name;
  // Holds either an index into the old list or a new Json pair.
  JsoncTree::ListElement element;
};

template <class Test>
void drop_if(std::vector<Entry>& list, Test test) {
  std::erase_if(list, [&](const Entry& entry) { return test(entry.name); });
}

// Replaces the root's member, or appends it as the root's last member.
void put_member(formats::jsonc::JsoncTree& tree, std::string_view name, const Json& value) {
  // The root must exist; the patch checks that before its first edit.
  const auto root = *tree.root();
  if (auto member = tree.find_member(root, name)) {
    tree.replace_value(*member, value);
  } else {
    tree.append_member(root, name, value);
  }
}

// Removes the elements whose name is managed or is "ENABLE_TOOL_SEARCH".
void drop_managed_env_entries(std::vector<Entry>& list) {
  drop_if(list, [](const std::string& name) {
    return gateway::is_managed_env_key(name) || name == kToolSearchName;
  });
}

// Removes the elements whose "name" equals `name`.
void drop_env_entries_named(std::vector<Entry>& list, std::string_view name) {
  drop_if(list, [name](const std::string& candidate) { return candidate == name; });
}

}  // namespace

Result<std::string> patch_vscode_settings(const std::optional<std::string>& old,
                                          const gateway::ClaudeEnv& env) {
  const std::string_view text = prepared_vscode_text(old);
  auto settings = parse_vscode_settings_text(text);
  if (!settings) return fail(settings.error());

  Json old_list = Json::array();
  if (auto found = settings->find(kListKey); found != settings->end()) {
    if (!found->is_array()) return fail(kListNotArray);
    old_list = std::move(*found);
  }
  // An absent or empty list passes. After this check, reading "name" as a string below cannot
  // throw.
  if (!std::all_of(old_list.begin(), old_list.end(), is_env_pair)) return fail(kBadElement);
  std::vector<Entry> list;
  for (std::size_t i = 0; i < old_list.size(); ++i)
    list.push_back({old_list[i].at("name").get<std::string>(), i});
  // Managed names go even when `env` does not set them, so no stale value stays behind. The
  // remaining entries keep their old indices.
  drop_managed_env_entries(list);
  // Dropping the name before appending leaves one entry for it, at the end. With old names A,
  // ENABLE_TOOL_SEARCH, B and an `env` of just A, the list goes from places 0, 2 to place 2
  // followed by the new A pair, if neither A nor B is managed.
  for (const auto& [name, value] : env) {
    drop_env_entries_named(list, name);
    Json pair = Json::object();
    pair["name"] = name;
    pair["value"] = value;
    list.push_back({name, std::move(pair)});
  }

  auto tree = formats::jsonc::parse_jsonc_tree(std::string(text));
  if (!tree || !tree->root() || tree->kind(*tree->root()) != formats::jsonc::JsoncKind::Object)
    return fail(kNoTree);
  // With two members of one name, an edit would change one and leave the other with its old value.
  for (std::string_view key : {kListKey, kLoginKey}) {
    if (tree->count_members(*tree->root(), key) > 1) return fail(fill(kDuplicateKey, {key}));
  }
  if (auto member = tree->find_member(*tree->root(), kListKey)) {
    // Rebuilt element by element, so that the user's elements keep the comments that stand with them.
    if (tree->children(*member).size() != old_list.size()) return fail(kNoTree);
    std::vector<JsoncTree::ListElement> elements;
    for (Entry& entry : list) elements.push_back(std::move(entry.element));
    tree->replace_elements(*member, elements);
  } else {
    Json elements = Json::array();
    // Without a list member the old list was empty, so every entry holds a Json pair and std::get
    // finds no index.
    for (Entry& entry : list) elements.push_back(std::move(std::get<Json>(entry.element)));
    tree->append_member(*tree->root(), kListKey, elements);
  }
  // Any present value, whatever its type, becomes true.
  put_member(*tree, kLoginKey, Json(true));
  return tree->text();
}

Result<PlannedWrite> plan_vscode_settings(platform::FileSystem& files, const ClientLocations& locations,
                                          const gateway::SelectionPlan& plan, bool tool_search_enabled) {
  auto planned = plan_entry_file(files, locations, EntryKind::ClaudeVscode,
                                 [&](std::string_view, const std::optional<std::string>& old) {
                                   return patch_vscode_settings(
                                       old, gateway::build_claude_env(plan, tool_search_enabled));
                                 });
  // The environment list carries the key as ANTHROPIC_AUTH_TOKEN.
  if (planned) planned->holds_key = true;
  return planned;
}

}  // namespace quillmark::store
