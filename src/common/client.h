// The target entry points and the setup choices shared by the layers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Order matters: it is the order of the ids in refusals and listings.
enum class Client { Claude, Codex, ClaudeDesktop, ClaudeVscode, CodexDesktop };

std::string_view client_id(Client client);
// The label used in messages, for example "Claude Code 终端版".
std::string_view client_label(Client client);
// Exact, case-sensitive match of an id.
std::optional<Client> client_from_id(std::string_view id);
// "codex" and "codex-desktop" share one configuration.
bool is_codex_client(Client client);
bool is_claude_client(Client client);

enum class ToolSearchMode { Auto, Disabled, Enabled };
enum class ArtifactMode { Preserve, Disabled, Enabled };
enum class WebSearchMode { Preserve, Disabled, Cached, Live };

std::string_view web_search_mode_name(WebSearchMode mode);
std::optional<ToolSearchMode> tool_search_mode_from_name(std::string_view name);
std::optional<ArtifactMode> artifact_mode_from_name(std::string_view name);
std::optional<WebSearchMode> web_search_mode_from_name(std::string_view name);

struct SetupOptions {
  // Role name to model id, ordered by role name (byte order).
  std::map<std::string, std::string> claude_models;
  ArtifactMode artifact_mode = ArtifactMode::Preserve;
  WebSearchMode web_search = WebSearchMode::Preserve;

  bool operator==(const SetupOptions&) const = default;
};

}  // namespace quillmark
