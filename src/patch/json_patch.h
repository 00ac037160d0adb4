// The JSON patch engine: old bytes of a strict-JSON file and a patch set in, the file's whole new text out.
// Keys that no edit names keep their values and places; the file keeps its indent unit, line ends, final
// newline and byte-order mark; an edit that would have to go through a non-object is refused.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "patch/key_path.h"
#include "patch/patch_error.h"
#include "patch/patch_set.h"

namespace quillmark::patch {

using JsonPatchSet = BasicPatchSet<Json>;

// The layout kept from the old text.
struct JsonTextStyle {
  std::string indent;          // the indent unit
  bool final_newline = false;  // the old text ended with a line feed
  bool crlf = false;           // line ends are written as CR LF
  bool bom = false;            // a UTF-8 byte-order mark is written first

  friend bool operator==(const JsonTextStyle&, const JsonTextStyle&) = default;
};

// The style of a text (without its byte-order mark; `bom` is left false). The indent unit is the leading
// run of the first line after the first that is indented only with spaces or only with tabs.
JsonTextStyle detect_json_style(std::string_view text);

// The file's new content. `file` is the path as shown in messages; `old` the bytes as read, or none when
// the file does not exist (the document then starts as an empty object).
std::expected<std::string, PatchError> apply_json_patch(const JsonPatchSet& patch, std::string_view file,
                                                        std::optional<std::string_view> old);

}  // namespace quillmark::patch
