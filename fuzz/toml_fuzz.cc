// Any bytes as config.toml: the reader never crashes, and when it accepts the text its values decode (as
// qmdev toml-decode does) and the patch engine's edits (removals, values, tables, through inline tables)
// always print a text that the reader accepts again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/toml/toml_reader.h"
#include "formats/toml/toml_tagged_json.h"
#include "fuzz_input.h"
#include "patch/toml_patch.h"

namespace {

bool starts_with_x(std::string_view key) {
  return key.starts_with('x');
}

const quillmark::patch::TomlPatchSet& patch() {
  using quillmark::formats::toml::Item;
  using quillmark::formats::toml::Value;
  static const quillmark::patch::TomlPatchSet set = [] {
    quillmark::patch::TomlPatchSet p;
    p.remove_matching.push_back({{}, starts_with_x});
    p.remove_matching.push_back({{"a"}, starts_with_x});
    p.remove.push_back({"a", "b"});
    p.remove.push_back({"b"});
    p.remove.push_back({"c", "d", "e"});
    p.set.push_back({{"a"}, Value::string("s")});
    p.set.push_back({{"b", "c"}, Value::integer(1)});
    p.set.push_back(
        {{"c", "d"},
         Item::table({{"k", Value::boolean(true)}, {"t", Item::table({{"v", Value::floating(1.5)}})}})});
    p.set.push_back({{"d", "e", "f"},
                     Value::array({Value::integer(1), Value::inline_table({{"q r", Value::string("\n")}})})});
    p.set_if_absent.push_back({{"e"}, Value::string("x")});
    p.set_if_absent.push_back({{"f", "g"}, Item::table({})});
    p.remove_if_equals.push_back({{"g"}, {Value::integer(1), Value::string("x")}});
    return p;
  }();
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quillmark::fuzz::allow_large_inputs(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = quillmark::fuzz::expand({reinterpret_cast<const char*>(data), size});
  auto doc = quillmark::formats::toml::parse_toml(text);
  if (!doc) return 0;
  if (!quillmark::formats::toml::to_tagged_json(doc->root()).is_object()) std::abort();
  auto patched = quillmark::patch::apply_toml_patch(patch(), "config.toml", text);
  // Edits may meet a key that is not a table; that is a refusal, not a fault.
  if (patched && !quillmark::formats::toml::parse_toml(*patched)) std::abort();
  return 0;
}
