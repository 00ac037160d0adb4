// The client files the store knows, and where each one lies.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/client.h"
#include "common/locations.h"

namespace quillmark::store {

// Order matters: it is the order in which kinds are listed and compared.
enum class EntryKind {
  ClaudeSettings,
  ClaudeDesktopConfig,
  ClaudeThreepConfig,
  ClaudeDesktopProfile,
  ClaudeDesktopMeta,
  ClaudeVscode,
  CodexConfig,
  CodexAuth,
  CodexCatalog,
};

// The one Claude Desktop profile the program keeps in "configLibrary".
inline constexpr std::string_view kClaudeDesktopProfileId = "761c488f-5a98-4c98-bac9-8b667c5be40a";

// The kind's name as written in manifests, for example "ClaudeSettings".
std::string_view entry_kind_name(EntryKind kind);
std::optional<EntryKind> entry_kind_from_name(std::string_view name);

// What the restore dialog calls the file.
std::string_view entry_kind_label(EntryKind kind);

// codex-desktop shares codex's files and manifests; every other client stands for itself.
Client marker_client(Client client);

// Whether a manifest of `client` may hold an entry of `kind`.
bool is_kind_allowed(Client client, EntryKind kind);

// The file of `kind` under `locations`; pure, touches no file.
std::filesystem::path entry_file_path(const ClientLocations& locations, EntryKind kind);

// The client's main configuration file.
EntryKind main_entry_kind(Client client);

}  // namespace quillmark::store
