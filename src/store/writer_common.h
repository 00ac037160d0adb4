// What the client writers share: how they read a client file, and the last check on a planned text.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "patch/patch_error.h"
#include "platform/file_system.h"

namespace quillmark::store {

inline constexpr const char* kNotUtf8Output = "配置编码错误。";

// The file's text as planning sees it: the text, nothing when the file does not exist, or the sentence of
// the size-, link- and encoding-safe read.
Result<std::optional<std::string>> read_client_file(platform::FileSystem& files,
                                                    const std::filesystem::path& path);

// An engine's new text as a planned text: its error as the error's sentence, and a text that is not UTF-8
// refused, so that nothing the program cannot read back is ever written.
Result<std::string> checked_patch_text(std::expected<std::string, patch::PatchError> patched);

}  // namespace quillmark::store
