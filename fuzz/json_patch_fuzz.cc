// Any bytes as a settings file for the JSON patch engine. When it accepts them, the result must mean the
// old document with exactly the patch's edits (every other key with its value and in its order), keep the
// old text's layout (indent unit, line ends, final newline, byte-order mark), read back as strict JSON, and
// come back unchanged when patched again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "fuzz_input.h"
#include "patch/json_patch.h"

namespace {

using quillmark::Json;
namespace json = quillmark::formats::json;
namespace patch = quillmark::patch;

bool starts_with_x(std::string_view key) {
  return key.starts_with('x');
}

const patch::JsonPatchSet& edits() {
  static const patch::JsonPatchSet set = [] {
    patch::JsonPatchSet p;
    p.remove_matching.push_back({{}, starts_with_x});
    p.remove_matching.push_back({{"b"}, starts_with_x});
    p.remove.push_back({"a"});
    p.remove.push_back({"xk"});  // also set below, so it stays
    p.set.push_back({{"b", "c"}, Json::array({1, "two", nullptr})});
    p.set.push_back({{"xk"}, Json("kept")});
    p.set_if_absent.push_back({{"d"}, Json::object({{"v", true}})});
    p.remove_if_equals.push_back({{"e"}, {Json(nullptr), Json(1), Json::object({{"q", 2}})}});
    return p;
  }();
  return set;
}

// The old document with the patch's edits applied, by the rules each list states.
Json expected(Json old) {
  for (auto it = old.begin(); it != old.end();) {
    it = it.key().starts_with('x') && it.key() != "xk" ? old.erase(it) : std::next(it);
  }
  old.erase("a");
  Json& b = old["b"];  // an object by now: the engine refuses any other
  if (b.is_null()) b = Json::object();
  for (auto it = b.begin(); it != b.end();) it = it.key().starts_with('x') ? b.erase(it) : std::next(it);
  b["c"] = Json::array({1, "two", nullptr});
  old["xk"] = "kept";
  if (!old.contains("d")) old["d"] = Json::object({{"v", true}});
  if (old.contains("e")) {
    for (const Json& v : edits().remove_if_equals[0].values) {
      if (json::json_deep_equal(old["e"], v)) {
        old.erase("e");
        break;
      }
    }
  }
  return old;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillmark::fuzz::allow_large_inputs(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = quillmark::fuzz::expand({reinterpret_cast<const char*>(data), size});
  auto patched = patch::apply_json_patch(edits(), "settings.json", input);
  if (!patched) return 0;
  const std::string& out = *patched;

  // Meaning: the old document (a blank text is an empty object) with the edits.
  const bool bom = input.starts_with(quillmark::kByteOrderMark);
  const std::string_view old_text = quillmark::skip_byte_order_mark(input);
  auto old = json::parse_json_strict(old_text);
  if (out.starts_with(quillmark::kByteOrderMark) != bom) std::abort();
  const std::string_view new_text = quillmark::skip_byte_order_mark(out);
  auto now = json::parse_json_strict(new_text);
  if (!now || now->has_duplicate_keys) std::abort();
  if (now->value != expected(old ? old->value : Json::object())) std::abort();

  // Layout: the old text's style, where the new text has lines to show it.
  if (old) {
    const patch::JsonTextStyle was = patch::detect_json_style(old_text);
    const patch::JsonTextStyle is = patch::detect_json_style(new_text);
    if (is.final_newline != was.final_newline) std::abort();
    if (is.indent != was.indent) std::abort();
    // Strings never hold a raw line end, so every line feed is a line end, and each is CR LF exactly when
    // the old text had one.
    for (std::size_t i = 0; i < new_text.size(); ++i) {
      const bool cr = new_text[i] == '\r';
      if (cr && (!was.crlf || i + 1 == new_text.size() || new_text[i + 1] != '\n')) std::abort();
      if (new_text[i] == '\n' && was.crlf != (i > 0 && new_text[i - 1] == '\r')) std::abort();
    }
  }

  // Patching the result again changes nothing.
  auto again = patch::apply_json_patch(edits(), "settings.json", out);
  if (!again || *again != out) std::abort();
  return 0;
}
