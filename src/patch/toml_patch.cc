#include "patch/toml_patch.h"

#include "formats/toml/toml_reader.h"

namespace quillmark::patch {

namespace toml = formats::toml;

namespace {

constexpr std::string_view kTable = "表";

KeyPath parent_of(const KeyPath& path) {
  return KeyPath(path.begin(), path.end() - 1);
}

std::expected<toml::Table*, PatchError> walk(toml::Table& root, toml::Document* create, std::string_view file,
                                             const KeyPath& path) {
  toml::Table* current = &root;
  for (std::size_t i = 0; i < path.size(); ++i) {
    toml::Entry* entry = current->find(path[i]);
    if (!entry) {
      if (!create) return nullptr;
      current = &create->add_implicit_table(*current, path[i]);
      continue;
    }
    toml::Table* next = entry->node.as_table();
    if (!next) return std::unexpected(toml_type_error(file, path, i + 1));
    current = next;
  }
  return current;
}

// The document of a file's bytes; `in_place` reads without a copy, for a document that dies before them.
std::expected<toml::Document, PatchError> read_document(std::string_view file,
                                                        std::optional<std::string_view> bytes,
                                                        bool in_place) {
  if (!bytes) return toml::Document();
  auto text = decode_utf8_text(file, *bytes);
  if (!text) return std::unexpected(text.error());
  auto document = in_place ? toml::parse_toml_in_place(*text) : toml::parse_toml(*text);
  if (!document) {
    auto at = line_column_at(*text, document.error().offset);
    return std::unexpected(PatchError::parse(file, at.line, at.column, document.error().message));
  }
  return std::move(*document);
}

}  // namespace

std::expected<toml::Document, PatchError> parse_toml_document(std::string_view file,
                                                              std::optional<std::string_view> bytes) {
  return read_document(file, bytes, false);
}

std::expected<std::string, PatchError> apply_toml_patch(const TomlPatchSet& patch, std::string_view file,
                                                        std::optional<std::string_view> old) {
  // The document lives only in this call, while the caller holds the old bytes.
  auto document = read_document(file, old, true);
  if (!document) return std::unexpected(document.error());
  if (auto done = apply_toml_operations(patch, file, *document); !done) return std::unexpected(done.error());
  return document->print();
}

std::expected<void, PatchError> apply_toml_operations(const TomlPatchSet& patch, std::string_view file,
                                                      toml::Document& document) {
  toml::Table& root = document.root();
  for (const auto& [path, predicate] : patch.remove_matching) {
    auto table = toml_get_table(root, file, path);
    if (!table) return std::unexpected(table.error());
    if (!*table) continue;
    document.remove_if(
        **table, [&](std::string_view key) { return toml_remove_matching_key(patch, path, predicate, key); });
  }
  for (const KeyPath& path : patch.remove) {
    if (patch.is_protected(path)) continue;
    auto parent = toml_get_table(root, file, parent_of(path));
    if (!parent) return std::unexpected(parent.error());
    if (*parent) document.remove(**parent, path.back());
  }
  for (const auto& [path, item] : patch.set) {
    auto parent = toml_get_or_create_table(document, file, parent_of(path));
    if (!parent) return std::unexpected(parent.error());
    document.set(**parent, path.back(), item);
  }
  for (const auto& [path, item] : patch.set_if_absent) {
    auto parent = toml_get_or_create_table(document, file, parent_of(path));
    if (!parent) return std::unexpected(parent.error());
    if (!(*parent)->find(path.back())) document.set(**parent, path.back(), item);
  }
  for (const auto& [path, values] : patch.remove_if_equals) {
    if (patch.is_protected(path)) continue;
    auto parent = toml_get_table(root, file, parent_of(path));
    if (!parent) return std::unexpected(parent.error());
    if (!*parent) continue;
    const toml::Entry* entry = (*parent)->find(path.back());
    if (!entry || entry->node.kind != toml::NodeKind::kValue) continue;
    std::string current = toml_value_text(entry->node.line->value);
    for (const toml::Value& value : values) {
      if (toml_value_text(value) == current) {
        document.remove(**parent, path.back());
        break;
      }
    }
  }
  return {};
}

std::expected<toml::Table*, PatchError> toml_get_table(toml::Table& root, std::string_view file,
                                                       const KeyPath& path) {
  return walk(root, nullptr, file, path);
}

std::expected<toml::Table*, PatchError> toml_get_or_create_table(toml::Document& document,
                                                                 std::string_view file, const KeyPath& path) {
  return walk(document.root(), &document, file, path);
}

PatchError toml_type_error(std::string_view file, const KeyPath& path, std::size_t count) {
  return PatchError::type_mismatch(file, KeyPath(path.begin(), path.begin() + count), kTable);
}

std::string toml_value_text(const toml::ValueNode& value) {
  return toml::Document::value_text(value);
}

std::string toml_value_text(const toml::Value& value) {
  return value.text();
}

bool toml_remove_matching_key(const TomlPatchSet& patch, const KeyPath& table_path, KeyPredicate predicate,
                              std::string_view key) {
  return predicate(key) && !patch.is_protected_child(table_path, key);
}

}  // namespace quillmark::patch
