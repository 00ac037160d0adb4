// Where one client's files really are: the start-up locations adjusted for the VS Code extension's own
// CLAUDE_CONFIG_DIR and for Claude Desktop's differently named data folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/client.h"
#include "common/json.h"
#include "common/locations.h"
#include "common/result.h"
#include "platform/file_system.h"
#include "store/entry_kind.h"

namespace quillmark::store {

// A new record for `client` (the input is not changed), or the sentence. Reads the VS Code settings for
// claude-vscode and looks at folders for claude-desktop; writes nothing. A folder of the client whose
// origin has a ".." after a symbolic link is refused before anything below it is read, as is a Codex
// folder whose name is not UTF-8 and a Claude folder that the VS Code settings name with a NUL in it; the
// sentence names the variable or setting, or the profile folder.
Result<ClientLocations> effective_locations(platform::FileSystem& fs, const ClientLocations& locations,
                                            Client client);

// The effective locations together with what was read to find them, so that a caller that looks at the
// VS Code settings too need not read them again.
struct ResolvedLocations {
  ClientLocations locations;
  std::optional<Json> vscode_settings;  // claude-vscode only: the settings' root object
};

// As effective_locations, keeping the VS Code settings it read.
Result<ResolvedLocations> resolve_client_locations(platform::FileSystem& fs, const ClientLocations& locations,
                                                   Client client);

// The locations a restore of `client` puts its files back at: the effective locations, except while
// claude-vscode's VS Code settings cannot be read at all. The restore is about to put those settings back, so
// the Claude folder is then the one holding `recorded_claude_settings()`, the Claude Code settings path the
// client's manifest recorded, asked for only then; when it gives nothing, the settings' sentence stands.
// Settings that can be read still decide, and a manifest that disagrees with them, or with where the settings
// are found, is refused by its loader.
Result<ClientLocations> restore_locations(
    platform::FileSystem& fs, const ClientLocations& locations, Client client,
    const std::function<std::optional<std::string>()>& recorded_claude_settings);

// Nothing when every file an import of `client` writes under its effective `locations` is a file of its own;
// else the sentence naming the file that two of them are. Two paths are one file when the system reaches one
// file through both (however they are spelled, through a linked folder on the way, or as two names of one
// file); two missing files are one when they would be made with one name in one folder. Reads no file.
Status refuse_shared_entry_file(platform::FileSystem& fs, const ClientLocations& locations, Client client);

}  // namespace quillmark::store
