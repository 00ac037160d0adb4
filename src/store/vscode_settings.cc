#include "store/vscode_settings.h"

#include "formats/jsonc/jsonc_reader.h"
#include "store/entry_kind.h"
#include "store/file_primitives.h"

namespace quillmark::store {

namespace {

constexpr const char* kNotJsonc = "VS Code 用户设置不是有效 JSONC，未修改配置。";
constexpr const char* kNotObject = "VS Code 用户设置必须是对象，未修改配置。";

// Unicode white space, as VS Code itself treats a blank settings file.
bool is_blank(std::string_view text) {
  static constexpr std::string_view kWideSpaces[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  while (!text.empty()) {
    const char c = text.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      text.remove_prefix(1);
      continue;
    }
    bool matched = false;
    for (std::string_view space : kWideSpaces) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace

std::string_view prepared_vscode_text(const std::optional<std::string>& read) {
  std::string_view text = "{}";
  if (read && !is_blank(*read)) text = *read;
  // VS Code tolerates several byte-order marks at the start; so does this reader.
  return formats::jsonc::skip_byte_order_marks(text);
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
