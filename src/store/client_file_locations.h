// Where one client's files really are: the start-up locations adjusted for the VS Code extension's own
// CLAUDE_CONFIG_DIR and for Claude Desktop's differently named data folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/client.h"
#include "common/json.h"
#include "common/locations.h"
#include "common/result.h"
#include "platform/file_system.h"

namespace quillmark::store {

// A new record for `client` (the input is not changed), or the sentence. Reads the VS Code settings for
// claude-vscode and looks at folders for claude-desktop; writes nothing.
Result<ClientLocations> effective_locations(platform::FileSystem& fs, const ClientLocations& locations,
                                            Client client);

// The "Claude" (or, when `threep`, "Claude-3p") folder under `parent`: the default when it is a directory,
// else the one candidate folder, else the default; several candidates give the sentence.
Result<std::filesystem::path> choose_claude_desktop_dir(platform::FileSystem& fs,
                                                        const std::filesystem::path& parent, bool threep);

// The entry's path when the folder `name` under `parent` may be Claude Desktop's data folder.
std::optional<std::filesystem::path> is_claude_desktop_candidate(platform::FileSystem& fs,
                                                                 const std::filesystem::path& parent,
                                                                 std::string_view name, bool threep);

// True when the folder holds a claude_desktop_config.json file or a "configLibrary" folder.
bool looks_like_claude_desktop_dir(platform::FileSystem& fs, const std::filesystem::path& directory);

// True when the element is an object whose "name" is the string "CLAUDE_CONFIG_DIR".
bool is_claude_config_dir_entry(const Json& element);

}  // namespace quillmark::store
