#include "patch/toml_patch.h"

#include <functional>
#include <vector>

#include "formats/toml/toml_reader.h"
#include "patch/patch_driver.h"

namespace quillmark::patch {

namespace toml = formats::toml;

namespace {

constexpr std::string_view kTable = "表";

// A value's text for comparison: as written in the file without the space and comments around it, or the
// default form for a value the program made.
std::string toml_value_text(const toml::ValueNode& value) {
  return toml::Document::value_text(value);
}

std::string toml_value_text(const toml::Value& value) {
  return value.text();
}

// The document as the patch driver walks and edits it.
struct TomlEngine {
  using Patch = TomlPatchSet;
  using Table = toml::Table;
  using Node = toml::Entry;
  static constexpr std::string_view kTableKind = kTable;

  std::string_view file;
  toml::Table& root;
  toml::Document& document;

  static toml::Entry* find(toml::Table& table, std::string_view key) { return table.find(key); }
  static toml::Table* as_table(toml::Entry& entry) { return entry.node.as_table(); }
  toml::Table& create_table(toml::Table& table, std::string_view key) {
    return document.add_implicit_table(table, key);
  }
  void remove(toml::Table& table, std::string_view key) { document.remove(table, key); }
  void remove_if(toml::Table& table, const std::function<bool(std::string_view key)>& test) {
    document.remove_if(table, test);
  }
  void set(toml::Table& table, std::string_view key, const toml::Item& item) {
    document.set(table, key, item);
  }

  // Only values compare, by their text: a table never equals a listed value.
  static bool equals_any(const toml::Entry& entry, const std::vector<toml::Value>& values) {
    if (entry.node.kind != toml::NodeKind::Value) return false;
    const std::string current = toml_value_text(entry.node.line->value);
    for (const toml::Value& value : values) {
      if (toml_value_text(value) == current) return true;
    }
    return false;
  }
};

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

std::expected<toml::Document, PatchError> parse_toml_document_in_place(
    std::string_view file, std::optional<std::string_view> bytes) {
  return read_document(file, bytes, true);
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
  TomlEngine engine{file, document.root(), document};
  return run_patch(patch, engine);
}

}  // namespace quillmark::patch
