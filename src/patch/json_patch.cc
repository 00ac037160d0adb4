#include "patch/json_patch.h"

#include <utility>

#include "common/utf8.h"
#include "formats/json/json_reader.h"
#include "formats/json/json_writer.h"

namespace quillmark::patch {

namespace {

// The object at `path`, walking from `root` without creating anything: nullptr when a key is missing, a
// TypeMismatch when a value on the way (or at the end) is not an object.
std::expected<Json*, PatchError> json_get_object(Json& root, std::string_view file, const KeyPath& path);

// The same walk, creating each missing key with an empty object at the end of its parent.
std::expected<Json*, PatchError> json_get_or_create_object(Json& root, std::string_view file,
                                                           const KeyPath& path);

// TypeMismatch for the first `count` keys of `path`, expecting an object.
PatchError json_type_error(std::string_view file, const KeyPath& path, std::size_t count);

// True when `value` equals one of `list` by meaning (1 is not 1.0; object members in any order).
bool json_value_in_list(const Json& value, const std::vector<Json>& list);

// The test of `remove_matching` for one key of the object at `object_path`: the predicate answers true
// and the key's path is not protected.
bool json_remove_matching_key(const JsonPatchSet& patch, const KeyPath& object_path, KeyPredicate predicate,
                              std::string_view key);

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

// Each key's parent object, found or created.
using ParentWalk = std::expected<Json*, PatchError> (*)(Json&, std::string_view, const KeyPath&);

std::expected<Json*, PatchError> parent_of(ParentWalk walk, Json& root, std::string_view file,
                                           const KeyPath& path) {
  const KeyPath parent(path.begin(), path.end() - 1);
  return walk(root, file, parent);
}

std::expected<void, PatchError> apply_lists(const JsonPatchSet& patch, std::string_view file, Json& root) {
  for (const auto& entry : patch.remove_matching) {
    auto object = json_get_object(root, file, entry.path);
    if (!object) return std::unexpected(std::move(object.error()));
    if (*object == nullptr) continue;
    auto& members = static_cast<MemberVector&>((*object)->get_ref<Json::object_t&>());
    std::vector<bool> drop(members.size(), false);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (json_remove_matching_key(patch, entry.path, entry.predicate, members[i].first)) {
        drop[i] = true;
        ++dropped;
      }
    }
    if (dropped == 0) continue;
    // One pass instead of one erase per key: erasing shifts every later member.
    MemberVector kept;
    kept.reserve(members.size() - dropped);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!drop[i]) kept.emplace_back(members[i].first, std::move(members[i].second));
    }
    members = std::move(kept);
  }

  for (const auto& path : patch.remove) {
    if (patch.is_protected(path)) continue;
    auto parent = parent_of(&json_get_object, root, file, path);
    if (!parent) return std::unexpected(std::move(parent.error()));
    if (*parent != nullptr) remove_key(**parent, path.back());
  }

  for (const auto& entry : patch.set) {
    auto parent = parent_of(&json_get_or_create_object, root, file, entry.path);
    if (!parent) return std::unexpected(std::move(parent.error()));
    if (Json* existing = find_member(**parent, entry.path.back())) {
      *existing = entry.value;
    } else {
      append_member(**parent, entry.path.back(), entry.value);
    }
  }

  for (const auto& entry : patch.set_if_absent) {
    auto parent = parent_of(&json_get_or_create_object, root, file, entry.path);
    if (!parent) return std::unexpected(std::move(parent.error()));
    if (find_member(**parent, entry.path.back()) == nullptr)
      append_member(**parent, entry.path.back(), entry.value);
  }

  for (const auto& entry : patch.remove_if_equals) {
    if (patch.is_protected(entry.path)) continue;
    auto parent = parent_of(&json_get_object, root, file, entry.path);
    if (!parent) return std::unexpected(std::move(parent.error()));
    if (*parent == nullptr) continue;
    const Json* current = find_member(**parent, entry.path.back());
    if (current != nullptr && json_value_in_list(*current, entry.values))
      remove_key(**parent, entry.path.back());
  }
  return {};
}

}  // namespace

JsonTextStyle default_json_style() {
  return JsonTextStyle{"  ", false, false, false};
}

JsonTextStyle detect_json_style(std::string_view text) {
  JsonTextStyle style;
  style.indent = formats::json::detect_indent_unit(text);
  style.final_newline = !text.empty() && text.back() == '\n';
  style.crlf = text.find("\r\n") != std::string_view::npos;
  return style;
}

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

namespace {

PatchError json_type_error(std::string_view file, const KeyPath& path, std::size_t count) {
  return PatchError::type_mismatch(file, KeyPath(path.begin(), path.begin() + static_cast<long>(count)),
                                   kObjectKind);
}

std::expected<Json*, PatchError> json_get_object(Json& root, std::string_view file, const KeyPath& path) {
  Json* current = &root;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!current->is_object()) return std::unexpected(json_type_error(file, path, i));
    current = find_member(*current, path[i]);
    if (current == nullptr) return nullptr;
  }
  if (!current->is_object()) return std::unexpected(json_type_error(file, path, path.size()));
  return current;
}

std::expected<Json*, PatchError> json_get_or_create_object(Json& root, std::string_view file,
                                                           const KeyPath& path) {
  Json* current = &root;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!current->is_object()) return std::unexpected(json_type_error(file, path, i));
    Json* next = find_member(*current, path[i]);
    if (next == nullptr) next = &append_member(*current, path[i], Json::object());
    current = next;
  }
  if (!current->is_object()) return std::unexpected(json_type_error(file, path, path.size()));
  return current;
}

bool json_value_in_list(const Json& value, const std::vector<Json>& list) {
  for (const auto& candidate : list) {
    if (formats::json::json_deep_equal(value, candidate)) return true;
  }
  return false;
}

bool json_remove_matching_key(const JsonPatchSet& patch, const KeyPath& object_path, KeyPredicate predicate,
                              std::string_view key) {
  return predicate(key) && !patch.is_protected_child(object_path, key);
}

}  // namespace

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
      if (!parsed->value.is_object()) return std::unexpected(json_type_error(file, {}, 0));
      document = std::move(parsed->value);
      style = detect_json_style(text);
    }
    style.bom = bom;
  }
  if (auto applied = apply_lists(patch, file, document); !applied) return std::unexpected(applied.error());
  // The new text is about as long as the old one: reserving that spares the copies of a growing buffer.
  return write_json_with_style(document, style, old ? old->size() + old->size() / 8 : 0);
}

}  // namespace quillmark::patch
