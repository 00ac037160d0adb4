// A JSON-with-comments text as an editable syntax tree. The tree keeps the text itself and the place of
// every value and key in it, so printing gives back every byte that no edit touched; an edit rewrites only
// the bytes of the value it replaces, or adds a member after the last one of its object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "formats/json/json_reader.h"

namespace quillmark::formats::jsonc {

enum class JsoncKind { Object, Array, String, Number, True, False, Null };

class JsoncTree {
 public:
  using NodeId = std::size_t;

  // The root value; none when the text holds only white space and comments.
  std::optional<NodeId> root() const { return root_; }

  JsoncKind kind(NodeId node) const { return nodes_[node].kind; }

  // The bytes of a value as they stand in the text.
  std::string_view value_text(NodeId node) const;

  // The value itself (comments inside it dropped, as the value reader reads them).
  Json value(NodeId node) const;

  // An object's member values, or an array's elements, in order.
  std::vector<NodeId> children(NodeId container) const;

  // The decoded name of an object member (the node is the member's value).
  std::string member_name(NodeId member) const;

  // The first member of `object` whose decoded name equals `name` byte for byte.
  std::optional<NodeId> find_member(NodeId object, std::string_view name) const;

  // How many members of `object` have the decoded name `name`.
  std::size_t count_members(NodeId object, std::string_view name) const;

  // Puts `value` in place of the node's bytes, laid out one member or element per line with the text's
  // indent unit, under the indentation of the line where the node starts. The node keeps its id (and its
  // member name); its old children are gone.
  void replace_value(NodeId node, const Json& value);

  // An element of a list that `replace_elements` writes: one of the list's own elements, by its place among
  // them (counted from 0), or a new value.
  using ListElement = std::variant<std::size_t, Json>;

  // Puts `elements` in place of the array's elements, laid out as `replace_value` lays out a list. An old
  // element brings the comments that stand with it: those on lines of their own before it and those on the
  // line where it ends. It is written afresh from its value, unless comments stand inside it, which only its
  // own bytes keep. Comments on the line of the opening bracket, and those on lines of their own after the
  // last element, belong to the list and stay; the comments of an element left out go with it.
  void replace_elements(NodeId array, std::span<const ListElement> elements);

  // Adds `name` with `value` as the last member of `object`: on its own line with the indentation of the
  // object's last member (on the same line when the object is written on one line), after a comma that is
  // added right behind the last value, or, when the object ends with a trailing comma, followed by one.
  // Comments on the last member's line stay on that line. Answers the new member's value.
  NodeId append_member(NodeId object, std::string_view name, const Json& value);

  // The whole text with the edits made so far.
  const std::string& text() const { return text_; }

 private:
  friend class TreeBuilder;
  friend std::expected<JsoncTree, json::JsonError> parse_jsonc_tree(std::string text);

  // Offsets and ids are 32-bit: half the memory of a wide tree, and a text is far below 4 GiB.
  using Offset = std::uint32_t;
  static constexpr Offset kNone = static_cast<Offset>(-1);

  struct Node {
    JsoncKind kind;
    bool key_escaped = false;
    bool expanded = true;  // a container's children have their nodes
    Offset start = 0;      // the value's bytes: [start, end)
    Offset end = 0;
    Offset key_start = kNone;  // a member's quoted name: [key_start, key_end)
    Offset key_end = kNone;
    Offset first_child = kNone;
    Offset last_child = kNone;
    Offset next_sibling = kNone;
  };

  // The container, its children's nodes built first if they were not yet.
  const Node& expanded(NodeId container) const;
  bool name_is(const Node& member, std::string_view name) const;
  std::string line_indent(std::size_t offset) const;
  void settle_layout();
  std::string layout(const Json& value, std::string_view base_indent) const;
  void splice(std::size_t from, std::size_t to, std::string_view replacement);
  // Puts `text` (one value) in place of the node's bytes; the node keeps its id and its member name.
  void replace_text(NodeId node, std::string_view text);
  // The indentation of the line where the node, or its member name, starts.
  std::string node_indent(NodeId node) const;

  // A change of the text: `length` bytes at `offset` become `text`.
  struct Edit {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string text;
    std::size_t key_at = 0;  // where the new member's quoted name starts once the edit is made
  };
  // The edit that `append_member` makes for the quoted name `key`; the layout must be settled.
  Edit member_edit(NodeId object, std::string_view key, const Json& value) const;
  NodeId build_at(std::size_t offset);

  std::string text_;
  // Filled lazily by reading functions too (see expanded()); the text they describe does not change.
  mutable std::vector<Node> nodes_;
  std::optional<NodeId> root_;
  std::string eol_ = "\n";
  std::string indent_unit_;
};

// The syntax tree of a text, with the value reader's rules and errors. A byte-order mark is not skipped.
// A text of 4 GiB or more is refused.
std::expected<JsoncTree, json::JsonError> parse_jsonc_tree(std::string text);

}  // namespace quillmark::formats::jsonc
