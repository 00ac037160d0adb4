// Key paths: the names that lead from a document's root to one key inside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::patch {

// Key names in order from the root; the empty path is the root itself. Keys compare byte for byte.
using KeyPath = std::vector<std::string>;

// "<root>" for the empty path, else the keys joined with "." as they are (a key's own full stop is not
// marked).
std::string format_key_path(const KeyPath& path);

// True when `path` equals `parent` followed by `key`, without building that path.
bool key_path_is_child(const KeyPath& path, const KeyPath& parent, std::string_view key);

}  // namespace quillmark::patch
