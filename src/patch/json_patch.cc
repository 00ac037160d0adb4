#include "patch/json_patch.h"

#include <utility>

#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"
#include "patch/patch_driver.h"

namespace quillmark::patch {

namespace {

// ordered_json's object is a vector of members underneath; indexing it directly avoids key searches.
using MemberVector = std::vector<std::pair<const std::string, Json>>;

constexpr std::string_view kObjectKind = "对象";

void remove_key(Json& object, std::string_view key) {
  auto& members = object.get_ref<Json::object_t&>();
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->first == key) {
      members.erase(it);
      return;
    }
  }
}

// Appends a member and answers its value. A vector of members with const keys copies every value when it
// grows; growing it here moves the values and copies only the keys.
Json& append_member(Json& object, std::string_view key, Json value) {
  auto& members = static_cast<MemberVector&>(object.get_ref<Json::object_t&>());
  if (members.size() == members.capacity()) {
    MemberVector grown;
    grown.reserve(members.size() * 2 + 4);
    for (auto& member : members) grown.emplace_back(member.first, std::move(member.second));
    members.swap(grown);
  }
  members.emplace_back(std::string(key), std::move(value));
  return members.back().second;
}

Json* find_member(Json& object, std::string_view key) {
  auto& members = object.get_ref<Json::object_t&>();
  for (auto& member : members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

// The JSON document as the patch driver walks and edits it: tables are objects.
struct JsonEngine {
  using Patch = JsonPatchSet;
  using Table = Json;
  using Node = Json;
  static constexpr std::string_view kTableKind = kObjectKind;

  std::string_view file;
  Json& root;

  static Json* find(Json& object, std::string_view key) { return find_member(object, key); }
  static Json* as_table(Json& node) { return node.is_object() ? &node : nullptr; }
  static Json& create_table(Json& object, std::string_view key) {
    return append_member(object, key, Json::object());
  }
  static void remove(Json& object, std::string_view key) { remove_key(object, key); }

  template <class Test>
  static void remove_if(Json& object, const Test& test) {
    auto& members = static_cast<MemberVector&>(object.get_ref<Json::object_t&>());
    std::vector<bool> drop(members.size(), false);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (test(members[i].first)) {
        drop[i] = true;
        ++dropped;
      }
    }
    if (dropped == 0) return;
    // One pass instead of one erase per key: erasing shifts every later member.
    MemberVector kept;
    kept.reserve(members.size() - dropped);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!drop[i]) kept.emplace_back(members[i].first, std::move(members[i].second));
    }
    members = std::move(kept);
  }

  static void set(Json& object, std::string_view key, const Json& value) {
    if (Json* existing = find_member(object, key)) {
      *existing = value;
    } else {
      append_member(object, key, value);
    }
  }

  // Equality by meaning: 1 is not 1.0; object members in any order.
  static bool equals_any(const Json& value, const std::vector<Json>& list) {
    for (const auto& candidate : list) {
      if (formats::json::json_deep_equal(value, candidate)) return true;
    }
    return false;
  }
};

// Two spaces, no final newline, LF, no byte-order mark.
JsonTextStyle default_json_style() {
  return JsonTextStyle{"  ", false, false, false};
}

// The document in the given style: pretty JSON with the style's indent unit, then the final newline, CR LF
// line ends and byte-order mark as the style says. `expected_size` is room reserved for the text.
std::string write_json_with_style(const Json& document, const JsonTextStyle& style,
                                  std::size_t expected_size) {
  std::string body;
  body.reserve(expected_size);
  formats::json::append_json_pretty(body, document, style.indent);
  if (style.final_newline) body.push_back('\n');
  if (!style.crlf && !style.bom) return body;
  std::string out;
  out.reserve(kByteOrderMark.size() + body.size() + body.size() / 16);
  if (style.bom) out.append(kByteOrderMark);
  if (!style.crlf) {
    out.append(body);
    return out;
  }
  std::size_t from = 0;
  for (std::size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', from)) {
    out.append(body, from, at - from);
    out.append("\r\n");
    from = at + 1;
  }
  out.append(body, from);
  return out;
}

}  // namespace

JsonTextStyle detect_json_style(std::string_view text) {
  JsonTextStyle style;
  style.indent = formats::json::detect_indent_unit(text);
  style.final_newline = !text.empty() && text.back() == '\n';
  style.crlf = text.find("\r\n") != std::string_view::npos;
  return style;
}

std::expected<std::string, PatchError> apply_json_patch(const JsonPatchSet& patch, std::string_view file,
                                                        std::optional<std::string_view> old) {
  Json document = Json::object();
  JsonTextStyle style = default_json_style();
  if (old) {
    auto decoded = decode_utf8_text(file, *old);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    std::string_view text = *decoded;
    const bool bom = text.starts_with(kByteOrderMark);
    if (bom) text.remove_prefix(kByteOrderMark.size());
    if (!is_blank(text)) {
      auto parsed = formats::json::parse_json_strict(text);
      if (!parsed) {
        const auto& e = parsed.error();
        return std::unexpected(PatchError::parse(file, e.line, e.column, e.message));
      }
      if (!parsed->value.is_object())
        return std::unexpected(PatchError::type_mismatch(file, {}, kObjectKind));
      document = std::move(parsed->value);
      style = detect_json_style(text);
    }
    style.bom = bom;
  }
  JsonEngine engine{file, document};
  if (auto applied = run_patch(patch, engine); !applied) return std::unexpected(applied.error());
  // The new text is about as long as the old one: reserving that spares the copies of a growing buffer.
  return write_json_with_style(document, style, old ? old->size() + old->size() / 8 : 0);
}

}  // namespace quillmark::patch
