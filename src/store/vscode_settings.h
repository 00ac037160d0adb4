// The VS Code user settings (JSON with comments), as the store reads them.
#pragma once

#include "common/json.h"
#include "common/locations.h"
#include "common/result.h"
#include "platform/file_system.h"

namespace quillmark::store {

// The settings' root object; a missing or blank file reads as an empty object. Leading byte-order marks
// are skipped.
Result<Json> read_vscode_settings(platform::FileSystem& fs, const ClientLocations& locations);

}  // namespace quillmark::store
