// What an import means to write: the complete new text of every client file it changes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/entry_kind.h"

namespace quillmark::store {

struct PlannedWrite {
  std::string new_text;
  std::optional<std::string> old_text;  // as planning read it; none when the file did not exist
  EntryKind kind = EntryKind::ClaudeSettings;
  // The new text holds the station key: the file keeps only its owner's permission bits.
  bool holds_key = false;
};

// At most one write per kind; the order is the order of checking, writing, verifying and recording.
using WritePlan = std::vector<PlannedWrite>;

}  // namespace quillmark::store
