/*
 * Turns ticked model ids into a plan, and separately decides whether a set of options fits that
 * plan. Building checks the count, membership, default model and model kind in that order, then
 * makes the catalogue for Codex clients, and only then fills the plan with copies from the
 * discovery. The options check needs a finished plan, because it reads the client and the selected
 * ids from it. Both stop at the first broken rule and return its sentence, so the order of the
 * checks decides which message is shown.
 */
#include "gateway/selection_plan.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "common/text.h"
#include "gateway/codex_catalog.h"

namespace quillmark::gateway {

namespace {

// The sentence spells out the range, so it must change together with kMaxSelectedModels.
constexpr const char* kBadCount = "请勾选 1–200 个需要导入的模型。";
constexpr const char* kNotInDiscovery = "所选模型不在本次密钥返回的目录中，或存在重复选择。请重新获取模型。";
constexpr const char* kBadDefault = "请从已勾选模型中指定一个默认模型。";
constexpr const char* kNotConversational = "图片生成、语音或嵌入专用模型不能作为对话模型导入，请取消勾选。";
constexpr const char* kBadPurposeModel = "用途模型必须来自本次已勾选的模型，请重新选择。";
constexpr const char* kCodexOptions = "Codex 不接受 Claude 专用配置。";
constexpr const char* kWebSearchOnClaude = "此联网搜索设置仅适用于 Codex。";
constexpr const char* kDesktopOptions = "Claude 桌面版不读取 Claude Code 的用途模型与 Artifact 开关。";

// Image, speech and embedding models answer no conversation; tested on the start of the id only.
constexpr std::array<std::string_view, 6> kRefusedPrefixes = {"gpt-image", "dall-e",          "whisper-",
                                                              "tts-",      "text-embedding-", "sora-"};

constexpr std::array<std::string_view, 5> kPurposeRoles = {"haiku", "sonnet", "opus", "fable", "subagent"};

// Case is ignored but position is not: "GPT-Image-1" is refused, while "my-gpt-image" passes.
bool is_conversation_model(std::string_view id) {
  for (std::string_view prefix : kRefusedPrefixes) {
    if (starts_with_ignoring_ascii_case(id, prefix)) return false;
  }
  return true;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The model ids of a discovery, for the membership test.
std::unordered_set<std::string> collect_discovery_ids(const std::vector<ModelInfo>& models) {
  std::unordered_set<std::string> ids;
  ids.reserve(models.size());
  for (const ModelInfo& model : models) ids.insert(model.id);
  return ids;
}

}  // namespace

Result<SelectionPlan> build_selection_plan(const DiscoveryData& discovery,
                                           const std::vector<std::string>& selected_models,
                                           const std::string& default_model) {
  if (selected_models.empty() || selected_models.size() > kMaxSelectedModels) return fail(kBadCount);

  // A set keeps the membership test quick when the discovery is long, since it is asked once per
  // selected id.
  const auto offered = collect_discovery_ids(discovery.models);
  std::unordered_set<std::string> seen;
  for (const std::string& id : selected_models) {
    // insert reports false for an id already in the set, so selecting a, b, a fails on the third
    // entry with the same sentence as an unknown id.
    if (!offered.contains(id) || !seen.insert(id).second) return fail(kNotInDiscovery);
  }
  // `seen` holds the complete selection only after the loop, so the default model can't be checked
  // earlier.
  if (!seen.contains(default_model)) return fail(kBadDefault);
  // A separate pass, so that an unknown id, a repeat or a bad default is reported ahead of a model
  // of the wrong kind.
  for (const std::string& id : selected_models) {
    if (!is_conversation_model(id)) return fail(kNotConversational);
  }

  std::optional<std::string> catalog_text;
  if (is_codex_client(discovery.client)) {
    // The stored index is optional; without it the catalogue is built from the model list alone.
    auto catalog = discovery.model_index
                       ? build_model_catalog(discovery.model_list, *discovery.model_index, selected_models)
                       : build_model_catalog(discovery.model_list, selected_models);
    if (!catalog) return fail(catalog.error());
    catalog_text = std::move(*catalog);
  }

  // The options and the tool search mode keep their defaults here; check_setup_options takes the
  // options as a separate argument and does not store them.
  SelectionPlan plan;
  plan.api_key = discovery.api_key;
  plan.base_url = discovery.base_url;
  plan.default_model = default_model;
  plan.selected_models = selected_models;
  plan.catalog_text = std::move(catalog_text);
  plan.capabilities = discovery.capabilities;
  plan.client = discovery.client;
  return plan;
}

Status check_setup_options(const SetupOptions& options, const SelectionPlan& plan) {
  // The map is ordered by role name, so the first bad role reported is the smallest one.
  for (const auto& [role, model] : options.claude_models) {
    const bool known_role =
        std::find(kPurposeRoles.begin(), kPurposeRoles.end(), role) != kPurposeRoles.end();
    // This runs before the client is looked at, so a bad role or an unticked model gets this
    // sentence even for a Codex client. An empty map passes.
    if (!known_role || !contains(plan.selected_models, model)) return fail(kBadPurposeModel);
  }
  // Preserve is the neutral value, so options left at Preserve with no purpose models suit any
  // client.
  const bool claude_options =
      !options.claude_models.empty() || options.artifact_mode != ArtifactMode::Preserve;
  if (is_codex_client(plan.client)) {
    if (claude_options) return fail(kCodexOptions);
    return {};
  }
  // Reached only by clients other than Codex. The desktop client is tested afterwards, so if it
  // has both kinds of unsuitable option, the web search sentence is the one returned.
  if (options.web_search != WebSearchMode::Preserve) return fail(kWebSearchOnClaude);
  if (plan.client == Client::ClaudeDesktop && claude_options) return fail(kDesktopOptions);
  return {};
}

}  // namespace quillmark::gateway
