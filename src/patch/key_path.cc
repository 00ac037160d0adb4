/*
 * Turns key paths into message text and matches them against a parent and key.
 */
#include "patch/key_path.h"

#include <algorithm>

namespace quillmark::patch {

std::string format_key_path(const KeyPath& path) {
  if (path.empty()) return "<root>";
  std::string out = path.front();
  for (std::size_t i = 1; i < path.size(); ++i) {
    out.push_back('.');
    out.append(path[i]);
  }
  return out;
}

bool key_path_is_child(const KeyPath& path, const KeyPath& parent, std::string_view key) {
  // The size test comes first: it keeps back() off an empty path and std::equal inside `path`.
  return path.size() == parent.size() + 1 && path.back() == key &&
         std::equal(parent.begin(), parent.end(), path.begin());
}

}  // namespace quillmark::patch
