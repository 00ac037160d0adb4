// Editing a document: removing keys with their lines, replacing values and tables in place, and putting
// new keys and tables where a person would write them.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "formats/toml/toml_document.h"
#include "formats/toml/toml_storage.h"

namespace quillmark::formats::toml {

namespace {

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The comment block of `prefix` that a blank line sets apart from the statement: it stays when the
// statement goes. Blank lines alone go with the statement.
std::string_view detached(std::string_view prefix) {
  std::size_t end = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] != '\n') continue;
    if (is_blank(prefix.substr(line_start, i - line_start))) end = i + 1;
    line_start = i + 1;
  }
  std::string_view part = prefix.substr(0, end);
  return part.find('#') == std::string_view::npos ? std::string_view() : part;
}

// The white space that indents the statement's own line.
std::string_view indent_of(std::string_view prefix) {
  std::size_t from = prefix.rfind('\n');
  std::string_view last = from == std::string_view::npos ? prefix : prefix.substr(from + 1);
  return last.find_first_not_of(" \t") == std::string_view::npos ? last : std::string_view();
}

bool inline_hosted(const Table& table) {
  return table.kind == TableKind::Inline ||
         (table.kind == TableKind::Dotted && table.host->kind == TableKind::Inline);
}

// Names from `from` (exclusive) down to `table` (inclusive).
std::vector<std::string_view> path_below(const Table* from, const Table* table) {
  std::vector<std::string_view> names;
  for (const Table* t = table; t != from && t && t->kind != TableKind::Root; t = t->parent) {
    names.push_back(t->name);
  }
  std::reverse(names.begin(), names.end());
  return names;
}

Value inline_value(const Item::Entries& entries) {
  std::vector<std::pair<std::string, Value>> members;
  members.reserve(entries.size());
  for (const auto& [key, item] : entries) {
    members.emplace_back(key, item.is_table() ? inline_value(item.entries()) : item.value());
  }
  return Value::inline_table(std::move(members));
}

}  // namespace

// Edits a document in place. Outside the unnamed namespace so that the document can name it a friend.
class Editor {
 public:
  explicit Editor(Document::Storage& s) : s_(s) {}

  void kill_node(const Node& node, bool keep) {
    switch (node.kind) {
      case NodeKind::Value:
        kill_line(node.line, keep);
        break;
      case NodeKind::Table:
        kill_table(node.table, keep);
        break;
      case NodeKind::ArrayOfTables:
        for (Table* t : node.array->tables) kill_table(t, keep);
        break;
    }
  }

  void kill_table(Table* table, bool keep) {
    if (table->kind == TableKind::Header) {
      Section* section = table->section;
      section->dead = true;
      section->prefix = keep ? detached(section->prefix) : std::string_view();
      for (KeyValue* line : section->lines) kill_line(line, false);
      keep = false;
    }
    for (const Entry& e : table->entries) kill_node(e.node, keep);
  }

  // A member of an inline table is only marked here; `drop_dead_members` takes the marked ones out of their
  // tables in one pass each, so that removing many members of a wide inline table stays linear.
  void kill_line(KeyValue* line, bool keep) {
    Table* host = line->host;
    if (host->kind != TableKind::Inline) {
      line->dead = true;
      line->prefix = keep ? detached(line->prefix) : std::string_view();
      return;
    }
    if (line->dead) return;
    line->dead = true;
    if (trimmed_.insert(host).second) trimmed_order_.push_back(host);
  }

  void drop_dead_members() {
    for (Table* host : trimmed_order_) {
      auto& members = host->members;
      auto first = std::find_if(members.begin(), members.end(), [](const KeyValue* m) { return !m->dead; });
      if (first != members.end()) {
        auto last =
            std::find_if(members.rbegin(), members.rend(), [](const KeyValue* m) { return !m->dead; });
        // Keep the spacing next to the braces: it belongs to the inline table, not to the member.
        if (members.front()->dead) (*first)->prefix = members.front()->prefix;
        if (members.back()->dead) (*last)->value.suffix = members.back()->value.suffix;
      }
      std::erase_if(members, [](const KeyValue* m) { return m->dead; });
    }
    trimmed_.clear();
    trimmed_order_.clear();
  }

  void remove(Table& table, std::string_view key) {
    Entry* entry = table.find(key);
    if (!entry) return;
    kill_node(entry->node, true);
    drop_dead_members();
    table.erase(key);
  }

  void remove_if(Table& table, const std::function<bool(std::string_view key)>& test) {
    // One pass over the table, so that filtering a wide table stays linear.
    std::unordered_set<std::string_view> keys;
    for (const Entry& e : table.entries) {
      if (!test(e.key())) continue;
      keys.insert(e.key());
      kill_node(e.node, true);
    }
    drop_dead_members();
    if (!keys.empty()) table.erase_if([&keys](const Entry& e) { return keys.count(e.key()) > 0; });
  }

  void set(Table& table, std::string_view key, const Item& item) {
    Entry* entry = table.find(key);
    if (!entry) {
      insert(table, key, item);
      return;
    }
    Node old = entry->node;
    if (item.is_table()) {
      if (old.kind == NodeKind::Table && old.table->kind == TableKind::Header) {
        replace_table(*old.table, item.entries());
        return;
      }
      if (old.kind == NodeKind::Value && old.line->value.type == ValueType::InlineTable) {
        replace_value(*old.line, inline_value(item.entries()));
        return;
      }
    } else if (old.kind == NodeKind::Value) {
      replace_value(*old.line, item.value());
      return;
    }
    remove(table, key);
    insert(table, key, item);
  }

  Table& add_implicit(Table& parent, std::string_view key) {
    Table* t = s_.tables.make();
    t->parent = &parent;
    t->name = s_.store(std::string(key));
    if (inline_hosted(parent)) {
      t->kind = TableKind::Dotted;
      t->host = parent.kind == TableKind::Inline ? &parent : parent.host;
    } else {
      t->kind = TableKind::Implicit;
    }
    parent.add(t->name, Node::of(t));
    return *t;
  }

 private:
  void replace_value(KeyValue& line, const Value& value) {
    ValueNode node = make_node(value);
    node.prefix = line.value.prefix;
    node.suffix = line.value.suffix;
    line.value = std::move(node);
  }

  // The new table keeps the old one's header, its place and the comments above it; nothing else.
  void replace_table(Table& table, const Item::Entries& entries) {
    for (const Entry& e : table.entries) kill_node(e.node, false);
    drop_dead_members();
    table.clear();
    table.section->lines.clear();
    fill(table, entries);
  }

  void insert(Table& table, std::string_view key, const Item& item) {
    if (item.is_table()) {
      insert_table(table, key, item.entries());
    } else {
      insert_value(table, key, item.value());
    }
  }

  void fill(Table& table, const Item::Entries& entries) {
    for (const auto& [key, item] : entries) insert(table, key, item);
  }

  void insert_table(Table& parent, std::string_view key, const Item::Entries& entries) {
    if (inline_hosted(parent)) {
      insert_value(parent, key, inline_value(entries));
      return;
    }
    Table* t = s_.tables.make();
    t->parent = &parent;
    t->name = s_.store(std::string(key));
    bool has_value =
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return !e.second.is_table(); });
    t->kind = has_value || entries.empty() ? TableKind::Header : TableKind::Implicit;
    parent.add(t->name, Node::of(t));
    if (t->kind == TableKind::Header) add_header(*t);
    fill(*t, entries);
  }

  void insert_value(Table& table, std::string_view key, const Value& value) {
    std::string_view name = s_.store(std::string(key));
    KeyValue* line = s_.lines.make();
    line->value = make_node(value);
    line->value.prefix = " ";
    if (inline_hosted(table)) {
      Table* host = table.kind == TableKind::Inline ? &table : table.host;
      std::vector<std::string_view> names = path_below(host, &table);
      names.push_back(name);
      line->host = host;
      line->key = make_key(names, true);
      line->prefix = " ";
      auto& members = host->members;
      if (members.empty()) {
        line->value.suffix = host->close.empty() ? " " : "";
      } else {
        line->value.suffix = members.back()->value.suffix;
        members.back()->value.suffix = "";
      }
      members.push_back(line);
      table.add(name, Node::of(line));
      return;
    }
    if (table.kind == TableKind::Implicit) add_header(table);
    Table* host = table.kind == TableKind::Dotted ? table.host : &table;
    std::vector<std::string_view> names = path_below(host, &table);
    names.push_back(name);
    line->host = host;
    line->key = make_key(names, true);
    line->line_end = s_.newline;

    // After the table's last live line (for a dotted table, the last line that writes into it).
    auto& lines = host->section->lines;
    std::size_t at = lines.size();
    std::size_t last_live = lines.size();
    std::vector<const KeyValue*> own;
    if (table.kind == TableKind::Dotted) collect_lines(table, own);
    for (std::size_t i = lines.size(); i-- > 0;) {
      if (lines[i]->dead) continue;
      if (last_live == lines.size()) last_live = i;
      if (table.kind != TableKind::Dotted || std::find(own.begin(), own.end(), lines[i]) != own.end()) {
        at = i + 1;
        break;
      }
    }
    if (at == lines.size() && last_live != lines.size()) at = last_live + 1;
    if (last_live == lines.size()) at = 0;
    if (at > 0) line->prefix = indent_of(lines[at - 1]->prefix);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    table.add(name, Node::of(line));
  }

  void collect_lines(const Table& table, std::vector<const KeyValue*>& out) {
    for (const Entry& e : table.entries) {
      if (e.node.kind == NodeKind::Value) {
        // Copied out first: the node is packed, so a reference to the pointer inside it may be misaligned.
        const KeyValue* line = e.node.line;
        out.push_back(line);
      } else if (e.node.kind == NodeKind::Table && e.node.table->kind == TableKind::Dotted) {
        collect_lines(*e.node.table, out);
      }
    }
  }

  void collect_sections(const Table& table, std::vector<const Section*>& out) {
    for (const Entry& e : table.entries) {
      if (e.node.kind == NodeKind::Table) {
        if (e.node.table->kind == TableKind::Header) out.push_back(e.node.table->section);
        collect_sections(*e.node.table, out);
      } else if (e.node.kind == NodeKind::ArrayOfTables) {
        for (const Table* t : e.node.array->tables) {
          out.push_back(t->section);
          collect_sections(*t, out);
        }
      }
    }
  }

  // Gives `table` a header: before the first header below it, else after the last header of its parent's
  // part of the file (or the nearest ancestor's that has one), else at the end.
  void add_header(Table& table) {
    Section* section = s_.sections.make();
    section->table = &table;
    section->key = make_key(path_below(nullptr, &table), false);
    section->line_end = s_.newline;
    table.section = section;
    table.kind = TableKind::Header;

    std::unordered_map<const Section*, std::size_t> position;
    for (std::size_t i = 0; i < s_.order.size(); ++i) position[s_.order[i]] = i;
    std::vector<const Section*> below;
    collect_sections(table, below);
    std::size_t at = s_.order.size();
    bool found = false;
    for (const Section* s : below) {
      if (s->dead || s == section) continue;
      at = found ? std::min(at, position[s]) : position[s];
      found = true;
    }
    // Up from the parent until some table has a header in its part of the file: a table inside one element
    // of an array of tables must stay in that element's part.
    for (const Table* up = table.parent; up && !found; up = up->parent) {
      std::vector<const Section*> around;
      if (up->section) around.push_back(up->section);
      collect_sections(*up, around);
      for (const Section* s : around) {
        if (s->dead || s == section || !position.count(s)) continue;
        at = found ? std::max(at, position[s] + 1) : position[s] + 1;
        found = true;
      }
    }
    if (!found) at = s_.order.size();

    bool content_before = std::any_of(s_.order.front()->lines.begin(), s_.order.front()->lines.end(),
                                      [](const KeyValue* l) { return !l->dead; });
    for (std::size_t i = 1; i < at && !content_before; ++i) content_before = !s_.order[i]->dead;
    if (at == s_.order.size()) {
      // At the end: after the comments that close the file, set apart by a blank line.
      std::string prefix(s_.trailing);
      if (!prefix.empty() && prefix.back() != '\n') prefix.append(s_.newline);
      content_before = content_before || prefix.find('#') != std::string::npos;
      if (content_before && !ends_blank(prefix)) prefix.append(s_.newline);
      section->prefix = s_.store(std::move(prefix));
      s_.trailing = {};
    } else if (content_before) {
      section->prefix = s_.newline;
    }
    s_.order.insert(s_.order.begin() + static_cast<std::ptrdiff_t>(at), section);
  }

  // Whether the text (empty, or whole lines) already ends with a blank line after earlier content.
  static bool ends_blank(std::string_view text) {
    if (text.empty()) return false;
    text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    std::size_t from = text.rfind('\n');
    return is_blank(from == std::string_view::npos ? text : text.substr(from + 1));
  }

  std::span<KeyPart> make_key(const std::vector<std::string_view>& names, bool before_equals) {
    std::span<KeyPart> parts = s_.key_parts.make_array(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string text = key_text(names[i]);
      const std::size_t size = text.size();
      if (before_equals && i + 1 == names.size()) text.push_back(' ');
      parts[i] = s_.key_part(s_.store(std::move(text)), 0, size, names[i]);
    }
    return parts;
  }

  ValueNode make_node(const Value& value) {
    ValueNode node;
    node.type = value.type();
    if (value.type() == ValueType::Array) {
      node.array = s_.array_bodies.make();
      for (const Value& element : value.elements()) {
        ValueNode e = make_node(element);
        if (!node.array->elements.empty()) e.prefix = " ";
        node.array->elements.push_back(std::move(e));
      }
    } else if (value.type() == ValueType::InlineTable) {
      Table* t = s_.tables.make();
      t->kind = TableKind::Inline;
      node.table = t;
      for (const auto& [key, member] : value.members()) {
        std::string_view name = s_.store(key);
        KeyValue* line = s_.lines.make();
        line->host = t;
        line->prefix = " ";
        line->key = make_key({name}, true);
        line->value = make_node(member);
        line->value.prefix = " ";
        t->members.push_back(line);
        t->add(name, Node::of(line));
      }
      if (!t->members.empty()) t->close = " ";
    } else {
      node.raw = s_.store(value.scalar_text());
    }
    return node;
  }

  Document::Storage& s_;
  std::unordered_set<Table*> trimmed_;  // inline tables with members marked dead
  std::vector<Table*> trimmed_order_;
};

void Document::remove(Table& table, std::string_view key) {
  Editor(*s_).remove(table, key);
}

void Document::remove_if(Table& table, const std::function<bool(std::string_view key)>& test) {
  Editor(*s_).remove_if(table, test);
}

void Document::set(Table& table, std::string_view key, const Item& item) {
  Editor(*s_).set(table, key, item);
}

Table& Document::add_implicit_table(Table& table, std::string_view key) {
  return Editor(*s_).add_implicit(table, key);
}

}  // namespace quillmark::formats::toml
