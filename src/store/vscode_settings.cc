#include "store/vscode_settings.h"

#include "common/utf8.h"
#include "formats/jsonc/jsonc_reader.h"
#include "store/entry_kind.h"
#include "store/file_primitives.h"

namespace quillmark::store {

namespace {

constexpr const char* kNotJsonc = "VS Code 用户设置不是有效 JSONC，未修改配置。";
constexpr const char* kNotObject = "VS Code 用户设置必须是对象，未修改配置。";

}  // namespace

std::string_view prepared_vscode_text(const std::optional<std::string>& read) {
  std::string_view text = "{}";
  if (read && !is_blank(*read)) text = *read;
  // VS Code tolerates several byte-order marks at the start; so does this reader.
  return skip_byte_order_marks(text);
}

Result<Json> parse_vscode_settings_text(std::string_view prepared) {
  auto parsed = formats::jsonc::parse_jsonc_value(prepared);
  if (!parsed) return fail(kNotJsonc);
  // Only white space and comments: the reader answers no value, which is no object either.
  if (!parsed->value.is_object()) return fail(kNotObject);
  return std::move(parsed->value);
}

Result<Json> read_vscode_settings(platform::FileSystem& fs, const ClientLocations& locations) {
  auto read = read_config_text(fs, entry_file_path(locations, EntryKind::ClaudeVscode));
  if (!read) return fail(read.error());
  return parse_vscode_settings_text(prepared_vscode_text(*read));
}

}  // namespace quillmark::store
