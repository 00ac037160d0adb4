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

// True when the text holds only JSON white space and complete comments: a document without a value,
// which is no settings object rather than bad syntax.
bool holds_no_value(std::string_view text) {
  while (!text.empty()) {
    const char c = text.front();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      text.remove_prefix(1);
    } else if (text.starts_with("//")) {
      const auto end = text.find('\n');
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    } else if (text.starts_with("/*")) {
      const auto end = text.find("*/", 2);
      if (end == std::string_view::npos) return false;
      text.remove_prefix(end + 2);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view prepared_vscode_text(const std::optional<std::string>& read) {
  std::string_view text = "{}";
  if (read && !is_blank(*read)) text = *read;
  // VS Code tolerates several byte-order marks at the start; so does this reader.
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

Result<Json> parse_vscode_settings_text(std::string_view prepared) {
  if (holds_no_value(prepared)) return fail(kNotObject);
  auto parsed = formats::jsonc::parse_jsonc_value(prepared);
  if (!parsed) return fail(kNotJsonc);
  if (!parsed->value.is_object()) return fail(kNotObject);
  return std::move(parsed->value);
}

Result<Json> read_vscode_settings(platform::FileSystem& fs, const ClientLocations& locations) {
  auto read = read_config_text(fs, entry_file_path(locations, EntryKind::ClaudeVscode));
  if (!read) return fail(read.error());
  return parse_vscode_settings_text(prepared_vscode_text(*read));
}

}  // namespace quillmark::store
