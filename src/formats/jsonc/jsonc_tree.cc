#include "formats/jsonc/jsonc_tree.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "formats/json/json_scanner.h"
#include "formats/json/json_writer.h"
#include "formats/jsonc/jsonc_reader.h"

namespace quillmark::formats::jsonc {

namespace {

constexpr json::ScanOptions kJsonc{.comments = true, .trailing_commas = true, .empty_text = true};

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// A comment's bytes [start, end), and whether a line break parts it from what stands before it (the start
// of the stretch looked at, or the comment before).
struct Comment {
  std::size_t start = 0;
  std::size_t end = 0;
  bool own_line = false;
};

// The comments of [from, to), a stretch that the reader found to hold nothing but white space, commas and
// comments, so a block comment there has its end.
std::vector<Comment> comments_between(std::string_view text, std::size_t from, std::size_t to) {
  std::vector<Comment> out;
  bool line_break = false;
  for (std::size_t p = from; p < to;) {
    if (text[p] != '/') {
      line_break = line_break || text[p] == '\n';
      ++p;
      continue;
    }
    const std::size_t end =
        text[p + 1] == '/' ? std::min(text.find_first_of("\r\n", p), to) : text.find("*/", p + 2) + 2;
    out.push_back({p, end, line_break});
    line_break = false;
    p = end;
  }
  return out;
}

// The end of the comments that stand on the line where their stretch begins.
std::vector<Comment>::const_iterator end_of_first_line(const std::vector<Comment>& comments) {
  return std::ranges::find_if(comments, &Comment::own_line);
}

// True when a value's bytes hold a comment (outside its strings).
bool holds_comment(std::string_view value) {
  for (std::size_t p = 0; p < value.size(); ++p) {
    if (value[p] == '"') {
      for (++p; value[p] != '"'; ++p) {
        if (value[p] == '\\') ++p;
      }
    } else if (value[p] == '/') {
      return true;
    }
  }
  return false;
}

}  // namespace

// Checks a value with the same rules and errors as the value reader while it builds nodes for the value
// and its direct children only. Deeper values are checked but get nodes when someone first asks for them
// (JsoncTree::expanded), so that a wide file costs one node per member of the container that is looked at.
// Strings and numbers are only checked: the tree keeps their bytes, not their values.
class TreeBuilder {
 public:
  using Node = JsoncTree::Node;
  using NodeId = JsoncTree::NodeId;
  using Offset = JsoncTree::Offset;

  // How much of a value gets nodes.
  enum class Build { None, Node, NodeAndChildren };

  TreeBuilder(json::JsonScanner& in, std::vector<Node>& nodes) : in_(in), nodes_(nodes) {}

  bool parse_value(NodeId& out, std::size_t depth, Build build) {
    if (in_.at_end()) return in_.fail_at(in_.pos(), "EOF while parsing a value");
    const std::size_t start = in_.pos();
    const char c = in_.peek();
    if (c == '{' || c == '[') {
      const JsoncKind kind = c == '{' ? JsoncKind::Object : JsoncKind::Array;
      if (build != Build::None) out = add(kind, start);
      return parse_container(out, depth + 1, kind, build);
    }
    JsoncKind kind = JsoncKind::Null;
    bool ok = false;
    switch (c) {
      case '"':
        kind = JsoncKind::String;
        ok = in_.parse_string(nullptr);
        break;
      case 't':
        kind = JsoncKind::True;
        ok = in_.parse_literal("true");
        break;
      case 'f':
        kind = JsoncKind::False;
        ok = in_.parse_literal("false");
        break;
      case 'n':
        kind = JsoncKind::Null;
        ok = in_.parse_literal("null");
        break;
      default:
        if (c != '-' && (c < '0' || c > '9')) return in_.fail_at(start, "expected value");
        kind = JsoncKind::Number;
        ok = in_.parse_number(nullptr);
    }
    if (ok && build != Build::None) {
      out = add(kind, start);
      nodes_[out].end = static_cast<Offset>(in_.pos());
    }
    return ok;
  }

  // Gives the children of the container `id` (whose text was checked before) their nodes.
  void expand(NodeId id) {
    in_.set_pos(nodes_[id].start);
    nodes_[id].expanded = true;
    parse_container(id, 1, nodes_[id].kind, Build::NodeAndChildren);
  }

 private:
  NodeId add(JsoncKind kind, std::size_t start) {
    Node node{kind};
    node.start = static_cast<Offset>(start);
    nodes_.push_back(node);
    return nodes_.size() - 1;
  }

  void link(NodeId parent, NodeId child) {
    Node& p = nodes_[parent];
    if (p.last_child == JsoncTree::kNone) {
      p.first_child = static_cast<Offset>(child);
    } else {
      nodes_[p.last_child].next_sibling = static_cast<Offset>(child);
    }
    nodes_[parent].last_child = static_cast<Offset>(child);
  }

  bool parse_container(NodeId id, std::size_t depth, JsoncKind kind, Build build) {
    using Next = json::JsonScanner::Next;
    const bool object = kind == JsoncKind::Object;
    const char close = object ? '}' : ']';
    const bool with_children = build == Build::NodeAndChildren;
    if (build == Build::Node) nodes_[id].expanded = false;
    const Build child_build = with_children ? Build::Node : Build::None;
    Next next = in_.open_container(close, depth);
    while (next == Next::Item) {
      std::size_t key_start = 0;
      std::size_t key_end = 0;
      bool key_escaped = false;
      if (object) {
        if (in_.peek() != '"') return in_.fail_at(in_.pos(), "key must be a string");
        key_start = in_.pos();
        if (!in_.parse_string(nullptr, &key_escaped)) return false;
        key_end = in_.pos();
        if (!in_.after_name()) return false;
      }
      NodeId child = 0;
      if (!parse_value(child, depth, child_build)) return false;
      if (with_children) {
        if (object) {
          nodes_[child].key_start = static_cast<Offset>(key_start);
          nodes_[child].key_end = static_cast<Offset>(key_end);
          nodes_[child].key_escaped = key_escaped;
        }
        link(id, child);
      }
      next = in_.after_item(close);
    }
    if (next == Next::Failed) return false;
    if (build != Build::None) nodes_[id].end = static_cast<Offset>(in_.pos());
    return true;
  }

  json::JsonScanner& in_;
  std::vector<Node>& nodes_;
};

std::expected<JsoncTree, json::JsonError> parse_jsonc_tree(std::string text) {
  JsoncTree tree;
  if (text.size() >= JsoncTree::kNone) return std::unexpected(json::JsonError{0, 1, 1, "text too large"});
  tree.text_ = std::move(text);
  json::JsonScanner in(tree.text_, kJsonc);
  if (!in.skip_space()) return std::unexpected(in.error());
  if (in.at_end()) return tree;
  JsoncTree::NodeId root = 0;
  if (!TreeBuilder(in, tree.nodes_).parse_value(root, 0, TreeBuilder::Build::NodeAndChildren) ||
      !in.finish()) {
    return std::unexpected(in.error());
  }
  tree.root_ = root;
  return tree;
}

const JsoncTree::Node& JsoncTree::expanded(NodeId container) const {
  if (!nodes_[container].expanded) {
    json::JsonScanner in(text_, kJsonc);
    TreeBuilder(in, nodes_).expand(container);
  }
  return nodes_[container];
}

std::string_view JsoncTree::value_text(NodeId node) const {
  const Node& n = nodes_[node];
  return std::string_view(text_).substr(n.start, n.end - n.start);
}

Json JsoncTree::value(NodeId node) const {
  auto parsed = parse_jsonc_value(value_text(node));
  return parsed ? std::move(parsed->value) : Json(Json::value_t::discarded);
}

std::vector<JsoncTree::NodeId> JsoncTree::children(NodeId container) const {
  std::vector<NodeId> out;
  for (NodeId c = expanded(container).first_child; c != kNone; c = nodes_[c].next_sibling) out.push_back(c);
  return out;
}

std::string JsoncTree::member_name(NodeId member) const {
  const Node& n = nodes_[member];
  if (n.key_start == kNone) return {};
  const std::string_view quoted = std::string_view(text_).substr(n.key_start, n.key_end - n.key_start);
  if (!n.key_escaped) return std::string(quoted.substr(1, quoted.size() - 2));
  std::string name;
  json::JsonScanner in(quoted, kJsonc);
  in.parse_string(&name);
  return name;
}

bool JsoncTree::name_is(const Node& member, std::string_view name) const {
  if (member.key_start == kNone) return false;
  if (member.key_escaped) return member_name(static_cast<NodeId>(&member - nodes_.data())) == name;
  return std::string_view(text_).substr(member.key_start + 1, member.key_end - member.key_start - 2) == name;
}

std::optional<JsoncTree::NodeId> JsoncTree::find_member(NodeId object, std::string_view name) const {
  for (NodeId c = expanded(object).first_child; c != kNone; c = nodes_[c].next_sibling) {
    if (name_is(nodes_[c], name)) return c;
  }
  return std::nullopt;
}

std::size_t JsoncTree::count_members(NodeId object, std::string_view name) const {
  std::size_t count = 0;
  for (NodeId c = expanded(object).first_child; c != kNone; c = nodes_[c].next_sibling) {
    if (name_is(nodes_[c], name)) ++count;
  }
  return count;
}

std::string JsoncTree::line_indent(std::size_t offset) const {
  const std::size_t newline = offset == 0 ? std::string::npos : text_.rfind('\n', offset - 1);
  std::size_t i = newline == std::string::npos ? 0 : newline + 1;
  const std::size_t start = i;
  while (i < offset && is_blank(text_[i])) ++i;
  return text_.substr(start, i - start);
}

void JsoncTree::settle_layout() {
  // Looked at only when the first edit needs it, so that reading and printing alone stay one pass.
  if (!indent_unit_.empty()) return;
  indent_unit_ = json::detect_indent_unit(text_);
  eol_ = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

std::string JsoncTree::layout(const Json& value, std::string_view base_indent) const {
  const std::string pretty = json::write_json_pretty(value, indent_unit_);
  std::string out;
  out.reserve(pretty.size() + 64);
  // The written JSON holds line feeds only between members and elements, never inside a string.
  for (char c : pretty) {
    if (c == '\n') {
      out.append(eol_);
      out.append(base_indent);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void JsoncTree::splice(std::size_t from, std::size_t to, std::string_view replacement) {
  text_.replace(from, to - from, replacement);
  const std::ptrdiff_t delta =
      static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(to - from);
  if (delta == 0) return;
  const auto shift = [&](Offset& x) {
    if (x != kNone && x > from && x >= to) x = static_cast<Offset>(static_cast<std::ptrdiff_t>(x) + delta);
  };
  for (Node& n : nodes_) {
    shift(n.start);
    shift(n.end);
    shift(n.key_start);
    shift(n.key_end);
  }
}

JsoncTree::NodeId JsoncTree::build_at(std::size_t offset) {
  json::JsonScanner in(text_, kJsonc);
  in.set_pos(offset);
  NodeId id = 0;
  // The text at `offset` was just written by the JSON writer, so it reads.
  TreeBuilder(in, nodes_).parse_value(id, 0, TreeBuilder::Build::NodeAndChildren);
  return id;
}

std::string JsoncTree::node_indent(NodeId node) const {
  return line_indent(nodes_[node].key_start != kNone ? nodes_[node].key_start : nodes_[node].start);
}

void JsoncTree::replace_value(NodeId node, const Json& value) {
  settle_layout();
  replace_text(node, layout(value, node_indent(node)));
}

void JsoncTree::replace_elements(NodeId array, std::span<const ListElement> elements) {
  settle_layout();
  const std::vector<NodeId> old = children(array);
  // Each gap between two tokens of the list splits at its first line break: the comments before it stay
  // with what stands before the gap, the others with what follows.
  std::vector<std::vector<Comment>> before(old.size());
  std::vector<std::vector<Comment>> after(old.size());
  std::vector<Comment> head;
  std::vector<Comment> tail;
  std::size_t gap_from = nodes_[array].start + 1;
  for (std::size_t i = 0; i <= old.size(); ++i) {
    const std::size_t gap_to = i < old.size() ? nodes_[old[i]].start : nodes_[array].end - 1;
    const std::vector<Comment> gap = comments_between(text_, gap_from, gap_to);
    const auto split = end_of_first_line(gap);
    (i == 0 ? head : after[i - 1]).assign(gap.begin(), split);
    (i < old.size() ? before[i] : tail).assign(split, gap.end());
    if (i < old.size()) gap_from = nodes_[old[i]].end;
  }

  const std::string outer = node_indent(array);
  const std::string inner = outer + indent_unit_;
  std::string out = "[";
  const auto put = [&](const std::vector<Comment>& comments) {
    for (const Comment& comment : comments) {
      if (comment.own_line) {
        out += eol_;
        out += inner;
      } else {
        out += ' ';
      }
      out.append(text_, comment.start, comment.end - comment.start);
    }
  };
  put(head);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::size_t* at = std::get_if<std::size_t>(&elements[i]);
    if (at) put(before[*at]);
    out += eol_;
    out += inner;
    if (!at) {
      out += layout(std::get<Json>(elements[i]), inner);
    } else if (holds_comment(value_text(old[*at]))) {
      out += value_text(old[*at]);
    } else {
      out += layout(value(old[*at]), inner);
    }
    if (i + 1 < elements.size()) out += ',';
    if (at) put(after[*at]);
  }
  put(tail);
  if (out.size() > 1) {
    out += eol_;
    out += outer;
  }
  out += ']';
  replace_text(array, out);
}

void JsoncTree::replace_text(NodeId node, std::string_view text) {
  const std::size_t from = nodes_[node].start;
  splice(from, nodes_[node].end, text);
  const NodeId built = build_at(from);
  Node& target = nodes_[node];
  const Node& fresh = nodes_[built];
  target.kind = fresh.kind;
  target.expanded = fresh.expanded;
  target.end = fresh.end;
  target.first_child = fresh.first_child;
  target.last_child = fresh.last_child;
}

JsoncTree::Edit JsoncTree::member_edit(NodeId object, std::string_view key, const Json& value) const {
  expanded(object);
  const std::size_t open = nodes_[object].start;
  const std::size_t close = nodes_[object].end - 1;
  std::size_t from = 0;
  std::size_t to = 0;
  std::string before;  // text before the key
  std::string member_indent;
  std::string after;  // text after the value
  if (nodes_[object].last_child == kNone) {
    const std::string outer = line_indent(open);
    member_indent = outer + indent_unit_;
    const std::string_view inside = std::string_view(text_).substr(open + 1, close - open - 1);
    const std::size_t newline = text_.rfind('\n', close - 1);
    const std::size_t close_line = newline == std::string::npos ? 0 : newline + 1;
    if (inside.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      // Only white space inside: lay the object out afresh.
      from = open + 1;
      to = close;
      before = eol_ + member_indent;
      after = eol_ + outer;
    } else if (close_line > open &&
               std::string_view(text_).substr(close_line, close - close_line).find_first_not_of(" \t") ==
                   std::string_view::npos) {
      // Comments inside and the brace on a line of its own: the member goes on a line before it.
      from = to = close_line;
      before = member_indent;
      after = eol_;
    } else {
      from = to = close;
      before = eol_ + member_indent;
      after = eol_ + outer;
    }
  } else {
    const Node& last = nodes_[nodes_[object].last_child];
    const std::size_t value_end = last.end;
    json::JsonScanner in(text_, kJsonc);
    in.set_pos(value_end);
    in.skip_space();
    const bool trailing_comma = !in.at_end() && in.peek() == ',';
    const std::size_t line_from = trailing_comma ? in.pos() + 1 : value_end;
    // Comments that follow on the same line stay with the line they are on.
    const std::vector<Comment> comments = comments_between(text_, line_from, close);
    const auto same_line = end_of_first_line(comments);
    std::size_t line_end = line_from;
    bool after_line_comment = false;
    if (same_line != comments.begin()) {
      line_end = std::prev(same_line)->end;
      after_line_comment = text_[std::prev(same_line)->start + 1] == '/';
    }
    member_indent = line_indent(last.key_start);
    // A member behind a line comment needs a line of its own, even in an object written on one line.
    const bool one_line = text_.find('\n', open) > last.key_start && !after_line_comment;
    const std::string separator = one_line ? std::string(" ") : eol_ + member_indent;
    if (trailing_comma) {
      from = to = line_end;
      before = separator;
      after = ",";
    } else {
      from = value_end;
      to = line_end;
      before = "," + text_.substr(value_end, line_end - value_end) + separator;
    }
  }
  Edit edit;
  edit.offset = from;
  edit.length = to - from;
  edit.key_at = from + before.size();
  edit.text = before;
  edit.text.append(key).append(": ").append(layout(value, member_indent)).append(after);
  return edit;
}

JsoncTree::NodeId JsoncTree::append_member(NodeId object, std::string_view name, const Json& value) {
  settle_layout();
  const std::string key = json::write_json_compact(Json(std::string(name)));
  const Edit edit = member_edit(object, key, value);
  splice(edit.offset, edit.offset + edit.length, edit.text);
  const std::size_t key_start = edit.key_at;
  const NodeId id = build_at(key_start + key.size() + 2);
  nodes_[id].key_start = static_cast<Offset>(key_start);
  nodes_[id].key_end = static_cast<Offset>(key_start + key.size());
  nodes_[id].key_escaped = key.find('\\') != std::string::npos;
  Node& obj = nodes_[object];
  if (obj.last_child == kNone) {
    obj.first_child = static_cast<Offset>(id);
  } else {
    nodes_[obj.last_child].next_sibling = static_cast<Offset>(id);
  }
  obj.last_child = static_cast<Offset>(id);
  return id;
}

}  // namespace quillmark::formats::jsonc
