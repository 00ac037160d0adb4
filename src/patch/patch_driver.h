// The one driver of the patch engines: it runs a patch set's five lists in their fixed order over any
// document an engine can walk and edit, so the rules shared by every format live here once.
//
// An engine names its types and answers a few questions about one document:
//   using Patch = BasicPatchSet<...>;  the patch sets it applies
//   using Table;                       what holds keys (a JSON object, a TOML table)
//   using Node;                        what one key holds
//   static constexpr std::string_view kTableKind;  the kind named when a key holds no Table
//   std::string_view file;             the path as shown in messages
//   Table& root;                       the document's outermost Table
//   static Node* find(Table&, std::string_view key);
//   static Table* as_table(Node&);     nullptr when the node is not a Table
//   Table& create_table(Table&, std::string_view key);  adds the key with an empty Table
//   void remove(Table&, std::string_view key);          nothing when the key is missing
//   void remove_if(Table&, test);      drops every key for which test(key) answers true
//   void set(Table&, std::string_view key, const Item&);
//   static bool equals_any(const Node&, const std::vector<Value>&);
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>

#include "patch/key_path.h"
#include "patch/patch_error.h"
#include "patch/patch_set.h"

namespace quillmark::patch {

// The test of `remove_matching` for one key of the table at `table_path`: the predicate answers true and
// the key's path is not protected.
template <class Item, class Value>
bool remove_matching_key(const BasicPatchSet<Item, Value>& patch, const KeyPath& table_path,
                         KeyPredicate predicate, std::string_view key) {
  return predicate(key) && !patch.is_protected_child(table_path, key);
}

// The table at `path` below `from`: nullptr when a key is missing and `create` is false (with `create`,
// each missing key is added as an empty table), a TypeMismatch when a key on the way holds anything else.
template <class Engine>
std::expected<typename Engine::Table*, PatchError> walk_to_table(Engine& engine, typename Engine::Table& from,
                                                                 const KeyPath& path, bool create) {
  typename Engine::Table* current = &from;
  for (std::size_t i = 0; i < path.size(); ++i) {
    typename Engine::Node* node = Engine::find(*current, path[i]);
    if (node == nullptr) {
      if (!create) return nullptr;
      current = &engine.create_table(*current, path[i]);
      continue;
    }
    typename Engine::Table* next = Engine::as_table(*node);
    if (next == nullptr) {
      // The error names the path up to the key that holds no table.
      return std::unexpected(PatchError::type_mismatch(
          engine.file, KeyPath(path.begin(), path.begin() + static_cast<long>(i + 1)), Engine::kTableKind));
    }
    current = next;
  }
  return current;
}

// Applies the five lists to the engine's document in place; stops at the first error.
template <class Engine>
std::expected<void, PatchError> run_patch(const typename Engine::Patch& patch, Engine& engine) {
  // The table that holds a path's last key.
  auto parent = [&engine](const KeyPath& path, bool create) {
    return walk_to_table(engine, engine.root, KeyPath(path.begin(), path.end() - 1), create);
  };

  for (const auto& [path, predicate] : patch.remove_matching) {
    auto table = walk_to_table(engine, engine.root, path, false);
    if (!table) return std::unexpected(std::move(table.error()));
    if (*table == nullptr) continue;
    engine.remove_if(**table, [&patch, &path, predicate](std::string_view key) {
      return remove_matching_key(patch, path, predicate, key);
    });
  }
  for (const KeyPath& path : patch.remove) {
    if (patch.is_protected(path)) continue;
    auto table = parent(path, false);
    if (!table) return std::unexpected(std::move(table.error()));
    if (*table != nullptr) engine.remove(**table, path.back());
  }
  for (const auto& [path, item] : patch.set) {
    auto table = parent(path, true);
    if (!table) return std::unexpected(std::move(table.error()));
    engine.set(**table, path.back(), item);
  }
  for (const auto& [path, item] : patch.set_if_absent) {
    auto table = parent(path, true);
    if (!table) return std::unexpected(std::move(table.error()));
    if (Engine::find(**table, path.back()) == nullptr) engine.set(**table, path.back(), item);
  }
  for (const auto& [path, values] : patch.remove_if_equals) {
    if (patch.is_protected(path)) continue;
    auto table = parent(path, false);
    if (!table) return std::unexpected(std::move(table.error()));
    if (*table == nullptr) continue;
    const typename Engine::Node* current = Engine::find(**table, path.back());
    if (current != nullptr && Engine::equals_any(*current, values)) engine.remove(**table, path.back());
  }
  return {};
}

}  // namespace quillmark::patch
