// The TOML patch engine: config.toml is read into a format-preserving document, edited in place and
// printed again, so comments, blank lines, spacing and the order of everything no edit names stay.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "formats/toml/toml_document.h"
#include "formats/toml/toml_value.h"
#include "patch/key_path.h"
#include "patch/patch_error.h"
#include "patch/patch_set.h"

namespace quillmark::patch {

// `set` and `set_if_absent` place values or whole tables; `remove_if_equals` compares values.
using TomlPatchSet = BasicPatchSet<formats::toml::Item, formats::toml::Value>;

// The document of a file's bytes, or an empty document when the file does not exist (`bytes` none). One
// leading byte-order mark is skipped; a refusal is a Parse error at the reader's position.
std::expected<formats::toml::Document, PatchError> parse_toml_document(std::string_view file,
                                                                       std::optional<std::string_view> bytes);

// The file's new text: parse, apply the five lists, print (without a byte-order mark).
std::expected<std::string, PatchError> apply_toml_patch(const TomlPatchSet& patch, std::string_view file,
                                                        std::optional<std::string_view> old);

// Applies the five lists to the document in place; stops at the first error.
std::expected<void, PatchError> apply_toml_operations(const TomlPatchSet& patch, std::string_view file,
                                                      formats::toml::Document& document);

// The table (or inline table) at `path`, without creating anything: nullptr when a key is missing, a
// TypeMismatch when a key on the way holds anything else.
std::expected<formats::toml::Table*, PatchError> toml_get_table(formats::toml::Table& root,
                                                                std::string_view file, const KeyPath& path);

// The same walk, adding each missing key as an empty table that prints no header of its own.
std::expected<formats::toml::Table*, PatchError> toml_get_or_create_table(formats::toml::Document& document,
                                                                          std::string_view file,
                                                                          const KeyPath& path);

// TypeMismatch for the first `count` keys of `path`, expecting a table.
PatchError toml_type_error(std::string_view file, const KeyPath& path, std::size_t count);

// The value's text for comparison: as written in the file without the space and comments around it, or
// the default form for a value the program made.
std::string toml_value_text(const formats::toml::ValueNode& value);
std::string toml_value_text(const formats::toml::Value& value);

// The driver's test of `remove_matching` (patch_driver.h) for one key of the table at `table_path`.
bool toml_remove_matching_key(const TomlPatchSet& patch, const KeyPath& table_path, KeyPredicate predicate,
                              std::string_view key);

}  // namespace quillmark::patch
