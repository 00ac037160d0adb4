/*
 * Maps each kind of client file to its stored name, its dialog label and its path, and each client
 * to the kinds it may hold. Names and labels come from one constant table indexed by the enum's
 * value, while ownership and paths are decided by switches. The code keeps no mutable state and
 * touches no file, so calls may come in any order.
 */
#include "store/entry_kind.h"

#include <array>
#include <string>

namespace quillmark::store {

namespace {

struct KindRow {
  std::string_view name;
  std::string_view label;
};

// Rows must stand in the order of `EntryKind`, because position is the link between them:
// CodexConfig has value 6 and so takes the seventh row. A new enumerator needs its row at the same
// place and a larger array size.
constexpr std::array<KindRow, 9> kKindRows = {{
    {"ClaudeSettings", "Claude Code 的 API、模型及原有设置"},
    {"ClaudeDesktopConfig", "Claude 桌面版原有模式与偏好"},
    {"ClaudeThreepConfig", "Claude 第三方模式设置"},
    {"ClaudeDesktopProfile", "Claude 桌面版网关、密钥与模型"},
    {"ClaudeDesktopMeta", "Claude 桌面版启用的网关"},
    {"ClaudeVscode", "VS Code 原有用户设置"},
    {"CodexConfig", "Codex 原有服务商、模型与设置"},
    {"CodexAuth", "Codex 原有登录或 API 凭据"},
    {"CodexCatalog", "Codex 模型目录"},
}};

// The index is not bounds-checked, so `kind` must be a declared enumerator.
const KindRow& row(EntryKind kind) {
  return kKindRows[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view entry_kind_name(EntryKind kind) {
  return row(kind).name;
}

// Inverse of `entry_kind_name`: the index of the matching row becomes the enum value. The match is
// exact and case-sensitive, and an unknown name gives nothing.
std::optional<EntryKind> entry_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindRows.size(); ++i) {
    if (kKindRows[i].name == name) return static_cast<EntryKind>(i);
  }
  return std::nullopt;
}

std::string_view entry_kind_label(EntryKind kind) {
  return row(kind).label;
}

Client marker_client(Client client) {
  return client == Client::CodexDesktop ? Client::Codex : client;
}

// The client is folded by `marker_client` first, so CodexDesktop is judged as Codex.
// ClaudeSettings is accepted for both Claude and ClaudeVscode.
bool is_kind_allowed(Client client, EntryKind kind) {
  switch (marker_client(client)) {
    case Client::Claude:
      return kind == EntryKind::ClaudeSettings;
    case Client::Codex:
    case Client::CodexDesktop:
      return kind == EntryKind::CodexConfig || kind == EntryKind::CodexAuth ||
             kind == EntryKind::CodexCatalog;
    case Client::ClaudeDesktop:
      return kind == EntryKind::ClaudeDesktopConfig || kind == EntryKind::ClaudeThreepConfig ||
             kind == EntryKind::ClaudeDesktopProfile || kind == EntryKind::ClaudeDesktopMeta;
    case Client::ClaudeVscode:
      return kind == EntryKind::ClaudeSettings || kind == EntryKind::ClaudeVscode;
  }
  return false;
}

std::filesystem::path entry_file_path(const ClientLocations& locations, EntryKind kind) {
  switch (kind) {
    case EntryKind::ClaudeSettings:
      return join_path(locations.claude_dir, "settings.json");
    case EntryKind::ClaudeDesktopConfig:
      return join_path(locations.claude_desktop_dir, "claude_desktop_config.json");
    // Same file name as ClaudeDesktopConfig; the directory alone tells the two apart.
    case EntryKind::ClaudeThreepConfig:
      return join_path(locations.claude_threep_dir, "claude_desktop_config.json");
    case EntryKind::ClaudeDesktopProfile:
      return join_path(locations.claude_threep_dir,
                       "configLibrary/" + std::string(kClaudeDesktopProfileId) + ".json");
    case EntryKind::ClaudeDesktopMeta:
      return join_path(locations.claude_threep_dir, "configLibrary/_meta.json");
    case EntryKind::ClaudeVscode:
      return locations.vscode_settings;
    case EntryKind::CodexConfig:
      return join_path(locations.codex_dir, "config.toml");
    case EntryKind::CodexAuth:
      return join_path(locations.codex_dir, "auth.json");
    case EntryKind::CodexCatalog:
      return join_path(locations.codex_dir, "quillmark-models.json");
  }
  // Reached just for a value outside the enum; the path is then empty.
  return {};
}

EntryKind main_entry_kind(Client client) {
  switch (client) {
    case Client::Claude:
      return EntryKind::ClaudeSettings;
    case Client::Codex:
    case Client::CodexDesktop:
      return EntryKind::CodexConfig;
    case Client::ClaudeDesktop:
      return EntryKind::ClaudeDesktopProfile;
    case Client::ClaudeVscode:
      return EntryKind::ClaudeVscode;
  }
  return EntryKind::ClaudeSettings;
}

}  // namespace quillmark::store
