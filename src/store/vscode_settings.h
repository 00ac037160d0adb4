// The VS Code user settings (JSON with comments), as the store reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/locations.h"
#include "common/result.h"
#include "platform/file_system.h"

namespace quillmark::store {

// The settings' root object; a missing or blank file reads as an empty object. Leading byte-order marks
// are skipped.
Result<Json> read_vscode_settings(platform::FileSystem& fs, const ClientLocations& locations);

// The text that the reader and the writer parse: "{}" for a missing file or one that holds only white space
// (a byte-order mark is not white space), then without every leading byte-order mark. Views `read`.
std::string_view prepared_vscode_text(const std::optional<std::string>& read);

// The root object of a prepared text, or the sentence for text that is not JSON with comments or whose root
// is no object.
Result<Json> parse_vscode_settings_text(std::string_view prepared);

}  // namespace quillmark::store
