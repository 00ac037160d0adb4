/*
 * Builds the errors the patch engines return and turns them into sentences. Each factory sets the
 * kind and that kind's fields, leaving the rest at their defaults, and the formatter switches on
 * the kind to read the same fields back. The UTF-8 check reports through the parse factory, so
 * undecodable bytes and bad syntax share one sentence.
 */
#include "patch/patch_error.h"

#include <string>

#include "common/utf8.h"

namespace quillmark::patch {

namespace {

// The detail of a Parse error for bytes that are not UTF-8.
constexpr std::string_view kNotUtf8Detail = "不是 UTF-8 文本";

}  // namespace

PatchError PatchError::parse(std::string_view file, std::size_t line, std::size_t column,
                             std::string_view detail) {
  PatchError error;
  error.kind = PatchErrorKind::Parse;
  error.file = file;
  error.line = line;
  error.column = column;
  error.detail = detail;
  return error;
}

PatchError PatchError::type_mismatch(std::string_view file, KeyPath key_path, std::string_view expected) {
  PatchError error;
  error.kind = PatchErrorKind::TypeMismatch;
  error.file = file;
  error.key_path = std::move(key_path);
  error.expected = expected;
  return error;
}

PatchError PatchError::io(std::string_view file, std::string_view io_error) {
  PatchError error;
  error.kind = PatchErrorKind::Io;
  error.file = file;
  error.io_error = io_error;
  return error;
}

std::string format_patch_error(const PatchError& error) {
  switch (error.kind) {
    case PatchErrorKind::Parse:
      return fill("无法解析 {}（第 {} 行第 {} 列）: {}",
                  {error.file, std::to_string(error.line), std::to_string(error.column), error.detail});
    case PatchErrorKind::TypeMismatch:
      return fill("{} 里的 {} 不是{}，为避免覆盖你的配置，没有写入",
                  {error.file, format_key_path(error.key_path), error.expected});
    case PatchErrorKind::Io:
      return fill("IO 错误: {}: {}", {error.file, error.io_error});
  }
  // Reached only when `kind` holds no listed enumerator.
  return {};
}

std::expected<std::string_view, PatchError> decode_utf8_text(std::string_view file, std::string_view bytes) {
  const std::size_t valid = valid_utf8_prefix(bytes);
  // The answer is a view of the caller's bytes, valid only as long as they are.
  if (valid == bytes.size()) return bytes;
  // The valid prefix's length is the offset of the first bad byte; only that prefix is passed on,
  // so characters are counted over decodable text.
  const auto where = line_column_at(bytes.substr(0, valid), valid);
  return std::unexpected(PatchError::parse(file, where.line, where.column, kNotUtf8Detail));
}

}  // namespace quillmark::patch
