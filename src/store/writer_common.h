// What the client writers share: the last check on a planned text.
#pragma once

#include <expected>
#include <string>

#include "common/result.h"
#include "patch/patch_error.h"

namespace quillmark::store {

// An engine's new text as a planned text: its error as the error's sentence, and a text that is not UTF-8
// refused, so that nothing the program cannot read back is ever written.
Result<std::string> checked_patch_text(std::expected<std::string, patch::PatchError> patched);

}  // namespace quillmark::store
