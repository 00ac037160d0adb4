// The errors that the patch engines return instead of a new text, and their one-sentence messages.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/text.h"
#include "patch/key_path.h"

namespace quillmark::patch {

enum class PatchErrorKind {
  Parse,         // file, line, column, detail
  TypeMismatch,  // file, key_path, expected
  Io,            // file, io_error
};

// One error of a patch engine. Only the fields of its kind are meaningful.
struct PatchError {
  PatchErrorKind kind = PatchErrorKind::Parse;
  std::string file;  // the file's path as the program shows paths
  std::size_t line = 1;
  std::size_t column = 1;
  std::string detail;
  KeyPath key_path;
  std::string expected;  // "对象" for the JSON engine, "表" for the TOML engine
  std::string io_error;

  static PatchError parse(std::string_view file, std::size_t line, std::size_t column,
                          std::string_view detail);
  static PatchError type_mismatch(std::string_view file, KeyPath key_path, std::string_view expected);
  static PatchError io(std::string_view file, std::string_view io_error);

  friend bool operator==(const PatchError&, const PatchError&) = default;
};

// The error's sentence.
std::string format_patch_error(const PatchError& error);

// An engine's result with its error turned into the error's sentence.
template <typename T>
Result<T> patch_error_text(std::expected<T, PatchError> result) {
  if (!result) return fail(format_patch_error(result.error()));
  return std::move(*result);
}

// The bytes as text when they are well-formed UTF-8 (a byte-order mark stays in it), else a Parse error
// at the first byte that cannot be decoded.
std::expected<std::string_view, PatchError> decode_utf8_text(std::string_view file, std::string_view bytes);

// Line and column of a byte offset, counted in characters (see common/text.h).
using quillmark::line_column_at;

}  // namespace quillmark::patch
