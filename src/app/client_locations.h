// Finding the client locations at start-up.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/locations.h"
#include "common/result.h"
#include "platform/environment.h"

namespace quillmark::app {

// The locations from the profile folder and CLAUDE_CONFIG_DIR, CODEX_HOME, LOCALAPPDATA and APPDATA
// (checked in that order; the first bad one is reported). Without LOCALAPPDATA or APPDATA the
// platform's own data folders are used: XDG_DATA_HOME or ~/.local/share, XDG_CONFIG_HOME or ~/.config.
// Every folder is in its one form, without dot segments (`without_dot_segments`), and keeps its origin: the
// variable that named it, or the profile folder, as written.
Result<ClientLocations> discover_client_locations(const platform::Environment& environment);

}  // namespace quillmark::app
