// Size- and link-safe reading and atomic writing of client files and of the program's own files. Every
// failure is one sentence naming the path; callers pass it on unchanged. Every call works through the file
// system it is given, so that tests can hand in one that fails or stops at a chosen step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file_system.h"

namespace quillmark::store {

// The largest file that is read, and the largest manifest or safety copy that is written.
inline constexpr std::size_t kMaxConfigBytes = 8'388'608;

// Who a written file belongs to. Every file and folder the store creates is owner-only; a replaced client
// file keeps the mode it had, while the program's own files stay owner-only.
enum class FileOwner { Client, Program };

// Nothing when the path is no symbolic link (also when it cannot be examined at all), else the sentence.
// A path that ends in "." or ".." segments is also refused when the folder named before them is a link.
Status refuse_symlink(platform::FileSystem& fs, const std::filesystem::path& path);

// The whole UTF-8 text (a byte-order mark kept), nothing when the file does not exist, or the sentence.
// Refuses a link at the file or its parent and a file over kMaxConfigBytes, also one that grew past the
// limit after it was measured.
Result<std::optional<std::string>> read_config_text(platform::FileSystem& fs,
                                                    const std::filesystem::path& path);

// Makes sure the directory exists, creating missing ancestors owner-only; refuses a link at the directory
// itself. The sentence names the directory asked for, whichever ancestor failed.
Status create_dir_checked(platform::FileSystem& fs, const std::filesystem::path& directory);

// Replaces the file in one step from a flushed temporary file in the same directory (created first when
// missing). No temporary file is left behind. A failure before the replace leaves the target unchanged; a
// failed flush of the directory after it is reported too, with the new text already in place, so a caller
// that must know compares the file with what it wrote.
Status write_file_atomically(platform::FileSystem& fs, const std::filesystem::path& path,
                             std::string_view bytes, FileOwner owner = FileOwner::Client);

// Deletes a file; `true` when it is gone, also when it was already missing.
bool remove_file_checked(platform::FileSystem& fs, const std::filesystem::path& path);

// Last modification in whole seconds since 1970-01-01 UTC (links followed); nothing when it cannot be
// read or lies before 1970.
std::optional<std::uint64_t> modified_unix_seconds(platform::FileSystem& fs,
                                                   const std::filesystem::path& path);

// SHA-256 of the exact bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// True when the path names a regular file, links followed; any error counts as false.
bool names_regular_file(platform::FileSystem& fs, const std::filesystem::path& path);
// True when the path names a directory, links followed; any error counts as false.
bool names_directory(platform::FileSystem& fs, const std::filesystem::path& path);

// True when nothing is at the path ("not found"); any other answer, an error included, is false.
bool names_nothing(platform::FileSystem& fs, const std::filesystem::path& path);

}  // namespace quillmark::store
