// Bringing the files of a manifest back to the texts it recorded, as the import's rollback and the restore
// both do: one walk, so that neither lets its marker go before every file has been read back. Each old text
// goes back with the mode its file had, where the manifest recorded one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/file_system.h"
#include "store/backup_manifest.h"

namespace quillmark::store {

// What a walk answers when it stops; each caller words them for the situation its user is in.
struct WalkBackSentences {
  std::string_view changed_meanwhile;   // a file no longer holds what it held when the walk began
  std::string_view cannot_remove;       // a file the import created cannot be deleted ("{}": its path)
  std::string_view verify_failed;       // a file read back does not hold its recorded text
  std::string_view marker_changed;      // the marker no longer holds the text the walk started from
  std::string_view marker_not_cleared;  // every file is back, but the marker cannot be deleted
};

struct WalkBack {
  const std::vector<Entry>& entries;
  // Where each entry's file really is, and what it holds as the walk begins (none: no file).
  const std::vector<std::filesystem::path>& files;
  const std::vector<std::optional<std::string>>& expected;
  const std::filesystem::path& marker_file;
  std::string_view marker_text;  // the marker as it was read
  std::string_view step;         // the named steps after each file are "{step}-1", "{step}-2", …
  // The files go back, the marker stays: it still records what a restore has left to put back.
  bool keep_marker = false;
};

// Writes each entry's old text back with its recorded mode (deletes a file the import created), last entry
// first, each only while its file still holds what it was expected to; a file that holds its old text already
// only gets its mode back. Then reads every file back and compares it with its old text and recorded mode;
// only then deletes the marker (unless it is to be kept), and only while it still holds the text read. Any
// failure leaves the marker where it is and answers its sentence.
Status walk_back(platform::FileSystem& fs, const WalkBack& walk, const WalkBackSentences& sentences);

// Puts the backup marker back as it was before an import (`prior_text`, none: there was none), so that it
// never describes files that have been put back: nothing when it holds that text again (or, having had none,
// is gone), else the sentence of what stood in the way. A text written is read back.
Status put_back_backup_marker(platform::FileSystem& fs, const std::filesystem::path& marker,
                              const std::optional<std::string>& prior_text);

}  // namespace quillmark::store
