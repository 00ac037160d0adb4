// The strict reader on any bytes: it must never crash, and what it accepts must write back to text that
// reads as the same value. The JSON-with-comments reader accepts whatever the strict one does, alike. The
// reader that keeps repeated keys accepts and refuses the same texts, and reads the same value where no key
// repeats.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "formats/jsonc/jsonc_reader.h"

namespace json = quillmark::formats::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse_json_strict(text);
  auto kept = json::parse_json_keeping_repeats(text);
  if (kept.has_value() != parsed.has_value()) std::abort();
  if (!parsed) {
    if (parsed.error().offset > text.size() || kept.error().offset != parsed.error().offset) std::abort();
    return 0;
  }
  if (kept->has_duplicate_keys != parsed->has_duplicate_keys) std::abort();
  if (!parsed->has_duplicate_keys && !json::json_deep_equal(kept->value, parsed->value)) std::abort();
  auto relaxed = quillmark::formats::jsonc::parse_jsonc_value(text);
  if (!relaxed || !json::json_deep_equal(relaxed->value, parsed->value)) std::abort();
  for (const std::string& written :
       {json::write_json_pretty(parsed->value), json::write_json_compact(parsed->value)}) {
    auto again = json::parse_json_strict(written);
    if (!again || !json::json_deep_equal(again->value, parsed->value)) std::abort();
  }
  return 0;
}
