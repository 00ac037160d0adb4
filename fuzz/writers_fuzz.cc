// The four client writers on any file text: a plan either refuses with a sentence or gives a text that its
// reader takes back (strict JSON, JSON with comments, TOML), that holds what the writer set, and that plans
// to itself a second time. The first byte chooses the writer; the rest is the file's old text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/locations.h"
#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "formats/jsonc/jsonc_reader.h"
#include "formats/toml/toml_reader.h"
#include "gateway/claude_env.h"
#include "store/claude_settings_writer.h"
#include "store/codex_writer.h"
#include "store/desktop_writer.h"
#include "store/entry_kind.h"
#include "store/vscode_writer.h"

namespace {

using quillmark::Json;
namespace store = quillmark::store;
namespace gateway = quillmark::gateway;

void check(bool holds) {
  if (!holds) std::abort();
}

// Whether a second plan gives back the very text of the first. Not `==`: the comparison std::expected offers
// reaches a Result only through a conversion to its base, which C++20 finds as good as the reversed call.
bool gives(const quillmark::Result<std::string>& planned, const std::string& text) {
  return planned.has_value() && *planned == text;
}

const gateway::SelectionPlan& plan() {
  static const gateway::SelectionPlan p = [] {
    gateway::SelectionPlan made;
    made.api_key = "sk-fuzz";
    made.base_url = "https://station.localhost";
    made.default_model = "claude-opus-4-1";
    made.selected_models = {"claude-sonnet-4-5", "claude-opus-4-1"};
    made.catalog_text =
        R"({"models": [{"slug": "claude-opus-4-1", "context_window": 200000, "effective_context_window_percent": 95,)"
        R"( "supported_reasoning_levels": [{"effort": "low"}, {"effort": 2}]}]})";
    return made;
  }();
  return p;
}

const gateway::ClaudeEnv& env() {
  static const gateway::ClaudeEnv block = gateway::build_claude_env(plan(), true);
  return block;
}

Json strict(std::string_view text) {
  auto parsed = quillmark::formats::json::parse_json_strict(quillmark::skip_byte_order_mark(text));
  check(parsed.has_value() && parsed->value.is_object());
  return std::move(parsed->value);
}

void claude_settings(const std::string& old) {
  auto text = store::patch_claude_settings("settings.json", old, plan(), env());
  if (!text) return;
  const Json root = strict(*text);
  check(root.at("model") == plan().default_model);
  for (const auto& [name, value] : env()) check(root.at("env").at(name) == value);
  check(gives(store::patch_claude_settings("settings.json", *text, plan(), env()), *text));
}

void desktop_config(const std::string& old, store::EntryKind kind) {
  const Json members = kind == store::EntryKind::ClaudeDesktopProfile
                           ? store::claude_desktop_profile_members(plan(), true)
                           : Json::object({{"deploymentMode", "3p"}});
  const auto patch = store::desktop_json_patch(kind, members);
  auto text = quillmark::patch::apply_json_patch(patch, "config.json", old);
  if (!text) return;
  const Json root = strict(*text);
  for (const auto& [name, value] : members.items()) check(root.at(name) == value);
  check(quillmark::patch::apply_json_patch(patch, "config.json", *text) == *text);
}

void desktop_meta(const std::string& old) {
  auto text = store::plan_desktop_meta_text(old);
  if (!text) return;
  check(!text->starts_with(quillmark::kByteOrderMark) && text->find('\r') == std::string::npos &&
        !text->ends_with('\n'));
  const Json root = strict(*text);
  check(root.at("appliedId") == store::kClaudeDesktopProfileId);
  check(gives(store::plan_desktop_meta_text(*text), *text));
}

void vscode(const std::string& old) {
  auto text = store::patch_vscode_settings(old, env());
  if (!text) return;
  auto parsed = quillmark::formats::jsonc::parse_jsonc_value(*text);
  check(parsed.has_value() && parsed->value.is_object());
  const Json& root = parsed->value;
  check(root.at("claudeCode.disableLoginPrompt") == true);
  const Json& list = root.at("claudeCode.environmentVariables");
  check(list.size() >= env().size());
  std::size_t at = list.size() - env().size();
  for (const auto& [name, value] : env()) {
    check(list[at].at("name") == name && list[at].at("value") == value);
    ++at;
  }
  // The layout of a replaced list follows the indent the text shows, which an odd first layout may change;
  // the settings themselves must come back the same.
  auto again = store::patch_vscode_settings(*text, env());
  check(again.has_value());
  auto reread = quillmark::formats::jsonc::parse_jsonc_value(*again);
  check(reread.has_value() && reread->value == root);
}

bool mixed_line_ends(std::string_view text) {
  bool crlf = false;
  bool lf = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    (i > 0 && text[i - 1] == '\r' ? crlf : lf) = true;
  }
  return crlf && lf;
}

std::string without_cr(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

void codex(const std::string& old) {
  static const quillmark::ClientLocations locations = quillmark::build_locations_under("/home/fuzz");
  auto writes = store::plan_codex_texts(locations, plan(), {old, std::nullopt, std::nullopt});
  if (!writes) return;
  check(writes->size() == 2);
  strict((*writes)[0].new_text);
  const std::string& config = (*writes)[1].new_text;
  auto reread = quillmark::formats::toml::parse_toml(config);
  check(reread.has_value());
  const auto* model = reread->root().find("model");
  check(model != nullptr && model->node.value() != nullptr &&
        quillmark::formats::toml::decode_string(model->node.value()->raw) == plan().default_model);
  auto again = store::plan_codex_texts(locations, plan(), {config, (*writes)[0].new_text, std::nullopt});
  check(again.has_value() && (*again)[0].new_text == (*writes)[0].new_text);
  // The document writes new lines with the first line end it read; in a file that mixes LF and CR LF that
  // line may be gone after the first plan, so only the line ends may differ then.
  if (mixed_line_ends(config)) {
    check(without_cr((*again)[1].new_text) == without_cr(config));
  } else {
    check((*again)[1].new_text == config);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string old(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      claude_settings(old);
      break;
    case 1:
      desktop_config(old, store::EntryKind::ClaudeDesktopProfile);
      break;
    case 2:
      desktop_config(old, store::EntryKind::ClaudeDesktopConfig);
      break;
    case 3:
      desktop_meta(old);
      break;
    case 4:
      vscode(old);
      break;
    case 5:
      codex(old);
      break;
  }
  return 0;
}
