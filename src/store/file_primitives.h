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
#include <vector>

#include "common/result.h"
#include "platform/file_system.h"

namespace quillmark::store {

// The largest file that is read, and the largest manifest or safety copy that is written.
inline constexpr std::size_t kMaxConfigBytes = 8'388'608;

// Who a written file belongs to, which decides its mode. Every file and folder the store creates is
// owner-only. A replaced client file keeps the mode it had, except that one whose new text holds the
// station key keeps only its owner's bits, reading and writing among them (0644, 0666 and 0460 become
// 0600), so that a restore and the next import can replace it again; the program's own files stay
// owner-only.
enum class FileOwner { Client, ClientHoldingKey, Program };

// Nothing when the path is no symbolic link (also when it cannot be examined at all), else the sentence.
// A path that ends in "." or ".." segments is also refused when the folder it names is a link, or one it
// passes on the way: a ".." takes away the segment before it (as in `without_dot_segments`), so "X/sub/.."
// and "X/./sub/../." name X.
Status refuse_symlink(platform::FileSystem& fs, const std::filesystem::path& path);

// The whole UTF-8 text (a byte-order mark kept), nothing when the file does not exist, or the sentence.
// Refuses a link at the file or its parent and a file over kMaxConfigBytes, also one that grew past the
// limit after it was measured.
Result<std::optional<std::string>> read_config_text(platform::FileSystem& fs,
                                                    const std::filesystem::path& path);

// Makes sure the directory exists, creating missing ancestors owner-only, each flushed into its parent;
// refuses a link at the directory itself. The sentence names the directory asked for, whichever ancestor
// failed, or the folder that was made but could not be flushed.
Status create_dir_checked(platform::FileSystem& fs, const std::filesystem::path& directory);

// Replaces the file in one step from a flushed temporary file in the same directory (created first when
// missing). The temporary file is owner-only while its text is written, then takes the file's mode, and only
// then its name, so that the file holds the old text with its old mode or the new text with its new mode
// whenever the process stops. No temporary file is left behind. A failure before the replace leaves the
// target unchanged; a failed flush of the directory after it is reported too, with a sentence of its own
// that says the new text is already in place, so a caller that must know compares the file with what it
// wrote. A file system that cannot flush folders at all (EINVAL, ENOTSUP) is no failure.
// `mode`, when given, is the mode the file takes in place of the one `owner` gives it, as when an old text
// goes back with the mode it had.
Status write_file_atomically(platform::FileSystem& fs, const std::filesystem::path& path,
                             std::string_view bytes, FileOwner owner = FileOwner::Client,
                             std::optional<mode_t> mode = std::nullopt);

// Writes as `write_file_atomically` does, then reads the file back: for a file that a later step relies on,
// since a write that reported success is no proof that its bytes arrived. Nothing when it holds exactly
// `bytes`; the write's sentence when the write failed; else `mismatch` (also when it cannot be read back).
Status write_and_read_back(platform::FileSystem& fs, const std::filesystem::path& path,
                           std::string_view bytes, FileOwner owner, std::string_view mismatch);

// The permission bits of the regular file at the path (a link not followed), or nothing.
std::optional<mode_t> regular_file_mode(platform::FileSystem& fs, const std::filesystem::path& path);

// Takes the group and other bits from a client file that already holds the station key and keeps its text:
// a mode change only, to the mode a rewrite would have left it with (a file nobody may write stays so,
// readable by its owner alone). A missing file, a link and a file only its owner may use are left as they
// are. Nothing, or the sentence when the mode cannot be read or changed.
Status restrict_key_file(platform::FileSystem& fs, const std::filesystem::path& path);

// True for the name of a temporary file that `write_file_atomically` makes, and for no other name.
bool is_own_temporary_name(std::string_view name);

// Deletes the temporary files that a write killed before its replace left in these folders: regular files
// with an own temporary name, nothing else. Only for a caller that holds the write lock, so that no write of
// another copy of the program is under way. A folder that is missing, a link or unreadable, and a file that
// cannot be deleted, are left as they are: a leftover never stops the work that follows.
void remove_leftover_temporaries(platform::FileSystem& fs, const std::vector<std::filesystem::path>& folders);

// Deletes a file; `true` when it is gone, also when it was already missing.
bool remove_file_checked(platform::FileSystem& fs, const std::filesystem::path& path);

// Last modification in whole seconds since 1970-01-01 UTC (links followed); nothing when it cannot be
// read or lies before 1970.
std::optional<std::uint64_t> modified_unix_seconds(platform::FileSystem& fs,
                                                   const std::filesystem::path& path);

// SHA-256 of the exact bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The program's own folders and records are trusted only while they are the user's alone: another user who
// could put a file into them could have the restore write anything into a client's configuration.

// Nothing when nothing is at the path or what is there (a link not followed) belongs to the user; else the
// sentence naming it as a folder of another user. Looks only.
Status refuse_foreign_folder(platform::FileSystem& fs, const std::filesystem::path& directory);

// For a folder of the program's own, before anything in it is written or relied on: refused as
// `refuse_foreign_folder` does when it belongs to someone else; a folder of the user's that others may use
// keeps only its owner's bits, or the sentence naming it when they cannot be taken, also when the folder
// still answers its old mode after the change (a file system that keeps no modes). Nothing at the path, and
// anything but a folder, is left to the step that makes or uses it.
Status make_folder_private(platform::FileSystem& fs, const std::filesystem::path& directory);

// Nothing when the opened file is one the program itself could have written: a regular file of the user's
// that nobody else may write, however many names it has (a snapshot of the home made with hard links gives
// every record a second one, and nobody can write the file through any name). Else the sentence that names
// it and says why: not a plain file, another user's (named), or writable by others; and what sets it right,
// never to delete it, since a refused record may hold the only copy of the settings from before an import.
Status refuse_unless_own_record(platform::FileSystem& fs, platform::OpenedFile& file,
                                const std::filesystem::path& path);

// A record of the program's own (a marker, a safety copy), read in one look: opened without following a
// link, checked as `refuse_unless_own_record` does, and read from that same opened file, so that the text
// is what was checked whatever the path names by then. Nothing when no file is there. Refuses a link with
// the sentence of `read_config_text`; then whose the file is, before a file over kMaxConfigBytes and one
// that cannot be read or is not UTF-8 are refused as `read_config_text` does.
Result<std::optional<std::string>> read_own_record(platform::FileSystem& fs,
                                                   const std::filesystem::path& path);

// `refuse_unless_own_record` for whatever is at the path, opened without following a link; nothing when
// nothing can be opened there.
Status refuse_unless_own_record_at(platform::FileSystem& fs, const std::filesystem::path& path);

// Gives the file or folder at the path the mode through a descriptor opened without following a link, so
// that it works where /proc is not mounted; false when it cannot be opened or its mode cannot be set.
bool set_mode_in_place(platform::FileSystem& fs, const std::filesystem::path& path, mode_t mode);

// True when the path names a regular file, links followed; any error counts as false.
bool names_regular_file(platform::FileSystem& fs, const std::filesystem::path& path);
// True when the path names a directory, links followed; any error counts as false.
bool names_directory(platform::FileSystem& fs, const std::filesystem::path& path);

// True when nothing is at the path ("not found"); any other answer, an error included, is false.
bool names_nothing(platform::FileSystem& fs, const std::filesystem::path& path);

}  // namespace quillmark::store
