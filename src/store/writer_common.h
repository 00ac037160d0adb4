// What the client writers share: reading a client file to plan its new text, and the last check on a
// planned text.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/locations.h"
#include "common/result.h"
#include "patch/patch_error.h"
#include "platform/file_system.h"
#include "store/entry_kind.h"
#include "store/write_plan.h"

namespace quillmark::store {

// The new text of a client file from its old text (none when the file does not exist); `file` names the
// file in the sentences.
using PlanText =
    std::function<Result<std::string>(std::string_view file, const std::optional<std::string>& old)>;

// Reads the file of `kind` under `locations` and plans it with `plan_text`, or the first sentence. Writes
// nothing.
Result<PlannedWrite> plan_entry_file(platform::FileSystem& files, const ClientLocations& locations,
                                     EntryKind kind, const PlanText& plan_text);

// An engine's new text as a planned text: its error as the error's sentence, and a text that is not UTF-8
// refused, so that nothing the program cannot read back is ever written.
Result<std::string> checked_patch_text(std::expected<std::string, patch::PatchError> patched);

}  // namespace quillmark::store
