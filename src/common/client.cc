/*
 * Maps clients and option modes to their text names and back through constant tables. Lookups from
 * enum to text index a table by the enumerator's value, while lookups from text scan for an exact
 * match and give nullopt for an unknown name.
 */
#include "common/client.h"

#include <array>

namespace quillmark {

namespace {

struct ClientRow {
  Client client;
  std::string_view id;
  std::string_view label;
};

// Rows must stand in the order of the enumerators' values, because client_id and client_label
// index by value without comparing the client field.
constexpr std::array<ClientRow, 5> kClientRows = {{
    {Client::Claude, "claude", "Claude Code 终端版"},
    {Client::Codex, "codex", "Codex 终端版"},
    {Client::ClaudeDesktop, "claude-desktop", "Claude 桌面版"},
    {Client::ClaudeVscode, "claude-vscode", "Claude Code · VS Code"},
    {Client::CodexDesktop, "codex-desktop", "Codex 桌面版"},
}};

// The position found becomes the enumerator: "disabled" in kToolSearchNames is at index 1 and
// yields ToolSearchMode of value 1. Reordering a table therefore changes meanings silently.
template <typename E, std::size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 3> kToolSearchNames = {"auto", "disabled", "enabled"};
constexpr std::array<std::string_view, 3> kArtifactNames = {"preserve", "disabled", "enabled"};
constexpr std::array<std::string_view, 4> kWebSearchNames = {"preserve", "disabled", "cached", "live"};

}  // namespace

std::string_view client_id(Client client) {
  return kClientRows[static_cast<std::size_t>(client)].id;
}

std::string_view client_label(Client client) {
  return kClientRows[static_cast<std::size_t>(client)].label;
}

std::optional<Client> client_from_id(std::string_view id) {
  for (const auto& row : kClientRows) {
    if (row.id == id) return row.client;
  }
  return std::nullopt;
}

bool is_codex_client(Client client) {
  return client == Client::Codex || client == Client::CodexDesktop;
}

// Defined as the complement, so a newly added client counts as Claude until is_codex_client names
// it.
bool is_claude_client(Client client) {
  return !is_codex_client(client);
}

std::string_view web_search_mode_name(WebSearchMode mode) {
  return kWebSearchNames[static_cast<std::size_t>(mode)];
}
std::optional<ToolSearchMode> tool_search_mode_from_name(std::string_view name) {
  return find_name<ToolSearchMode>(kToolSearchNames, name);
}
std::optional<ArtifactMode> artifact_mode_from_name(std::string_view name) {
  return find_name<ArtifactMode>(kArtifactNames, name);
}
std::optional<WebSearchMode> web_search_mode_from_name(std::string_view name) {
  return find_name<WebSearchMode>(kWebSearchNames, name);
}

}  // namespace quillmark
