// The JSON-with-comments tree on any bytes: it accepts exactly what the value reader accepts, prints an
// untouched text unchanged, and after a replacement and an appended member the text still reads, with
// the new values in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/json/json_writer.h"
#include "formats/jsonc/jsonc_reader.h"
#include "formats/jsonc/jsonc_tree.h"

namespace json = quillmark::formats::json;
namespace jsonc = quillmark::formats::jsonc;
using quillmark::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto value = jsonc::parse_jsonc_value(text);
  auto tree = jsonc::parse_jsonc_tree(text);
  if (value.has_value() != tree.has_value()) std::abort();
  if (!tree) {
    if (tree.error().offset != value.error().offset || tree.error().message != value.error().message)
      std::abort();
    return 0;
  }
  if (tree->text() != text) std::abort();
  if (!tree->root()) {
    if (!value->value.is_discarded()) std::abort();
    return 0;
  }
  const auto root = *tree->root();
  if (!json::json_deep_equal(tree->value(root), value->value)) std::abort();
  if (tree->kind(root) != jsonc::JsoncKind::Object) return 0;

  const Json replacement = Json::object({{"n", Json::array({1, "two", nullptr})}});
  const auto members = tree->children(root);
  if (!members.empty()) tree->replace_value(members.front(), replacement);
  tree->append_member(root, "added\"key", 1.5);
  auto reread = jsonc::parse_jsonc_tree(tree->text());
  if (!reread || !reread->root()) std::abort();
  const auto new_root = *reread->root();
  const auto added = reread->find_member(new_root, "added\"key");
  if (!added || reread->value(*added) != Json(1.5)) std::abort();
  if (!members.empty() &&
      !json::json_deep_equal(reread->value(reread->children(new_root).front()), replacement)) {
    std::abort();
  }
  if (reread->children(new_root).size() != members.size() + 1) std::abort();
  return 0;
}
