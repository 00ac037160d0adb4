// The edits that a patch engine applies to one document, over the document's own value type.
#pragma once

#include <string_view>
#include <vector>

#include "patch/key_path.h"

namespace quillmark::patch {

// A test on one key name (the managed key sets are such tests).
using KeyPredicate = bool (*)(std::string_view key);

// Five edit lists, always applied in the order declared here; the entries of one list in list order, each
// on the result of the ones before. `Item` is what `set` and `set_if_absent` place (a JSON value; a TOML
// value or table), `Value` what `remove_if_equals` compares with. Every path but a `remove_matching` one
// names a key, so it holds at least one element.
template <class Item, class Value = Item>
struct BasicPatchSet {
  struct Matching {
    KeyPath path;  // the object whose keys are tested; may be the root
    KeyPredicate predicate;
  };
  struct Assignment {
    KeyPath path;
    Item value;
  };
  struct Comparison {
    KeyPath path;
    std::vector<Value> values;
  };

  std::vector<Matching> remove_matching;     // keys of the object for which the predicate answers true
  std::vector<KeyPath> remove;               // keys to delete
  std::vector<Assignment> set;               // the key gets exactly this value
  std::vector<Assignment> set_if_absent;     // the key gets the value only when its object lacks the key
  std::vector<Comparison> remove_if_equals;  // the key goes when its value equals one of these

  // A path is protected when a `set` entry names exactly that path; removals skip protected paths.
  bool is_protected(const KeyPath& path) const {
    for (const auto& entry : set) {
      if (entry.path == path) return true;
    }
    return false;
  }

  // Whether `parent` followed by `key` is protected, without building that path.
  bool is_protected_child(const KeyPath& parent, std::string_view key) const {
    for (const auto& entry : set) {
      if (key_path_is_child(entry.path, parent, key)) return true;
    }
    return false;
  }
};

}  // namespace quillmark::patch
