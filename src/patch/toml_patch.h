// The TOML patch engine: config.toml is read into a format-preserving document, edited in place and
// printed again, so comments, blank lines, spacing and the order of everything no edit names stay.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "formats/toml/toml_document.h"
#include "formats/toml/toml_value.h"
#include "patch/patch_error.h"
#include "patch/patch_set.h"

namespace quillmark::patch {

// `set` and `set_if_absent` place values or whole tables; `remove_if_equals` compares values.
using TomlPatchSet = BasicPatchSet<formats::toml::Item, formats::toml::Value>;

// The document of a file's bytes, or an empty document when the file does not exist (`bytes` none). One
// leading byte-order mark is skipped; a refusal is a Parse error at the reader's position.
std::expected<formats::toml::Document, PatchError> parse_toml_document(std::string_view file,
                                                                       std::optional<std::string_view> bytes);

// The same without a copy of the bytes: the document points into them, so they must outlive it unchanged.
std::expected<formats::toml::Document, PatchError> parse_toml_document_in_place(
    std::string_view file, std::optional<std::string_view> bytes);

// The file's new text: parse, apply the five lists, print (without a byte-order mark).
std::expected<std::string, PatchError> apply_toml_patch(const TomlPatchSet& patch, std::string_view file,
                                                        std::optional<std::string_view> old);

// Applies the five lists to the document in place; stops at the first error.
std::expected<void, PatchError> apply_toml_operations(const TomlPatchSet& patch, std::string_view file,
                                                      formats::toml::Document& document);

}  // namespace quillmark::patch
