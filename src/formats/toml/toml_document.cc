/*
 * Prints a parsed or edited document back to text and looks up the keys of its tables. Printing
 * walks the sections in file order and writes each header and line from its stored pieces, while
 * lookup goes through the entries of a table, whose names are read from the nodes they hold.
 * Tables of 16 or more keys also carry a hash index of positions in the entries, so a change that
 * shifts entries must rebuild it. The constructor sets up the root table and its section first,
 * because printing expects the root's lines ahead of the headers.
 */
#include "formats/toml/toml_document.h"

#include <functional>

#include "formats/toml/toml_storage.h"

namespace quillmark::formats::toml {

namespace {

// Small tables are searched in order; larger ones get an open-addressing index.
constexpr std::size_t kIndexFrom = 16;

std::size_t hash_key(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

void print_key(std::string& out, std::span<const KeyPart> key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i > 0) out.push_back('.');
    out.append(key[i].lead());
    out.append(key[i].repr());
    out.append(key[i].trail());
  }
}

void print_value(std::string& out, const ValueNode& v);

// Leaves out the line end: a section's line gets it from the caller, and a member of an inline
// table has none.
void print_member(std::string& out, const KeyValue& line) {
  out.append(line.prefix);
  print_key(out, line.key);
  out.push_back('=');
  out.append(line.value.prefix);
  print_value(out, line.value);
  out.append(line.value.suffix);
}

// The value's own prefix and suffix are left to the caller, which is why value_text can return the
// bare value.
void print_value(std::string& out, const ValueNode& v) {
  if (v.type == ValueType::Array) {
    if (!v.raw.empty()) {
      out.append(v.raw);  // arrays are never edited inside, so the text as read is still right
      return;
    }
    const auto& elements = v.array->elements;
    out.push_back('[');
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const ValueNode& e = elements[i];
      out.append(e.prefix);
      print_value(out, e);
      out.append(e.suffix);
      // Two elements give one comma, or two when the trailing comma is set; an empty array gets
      // none either way.
      if (i + 1 < elements.size() || v.array->trailing_comma) out.push_back(',');
    }
    out.append(v.array->close);
    out.push_back(']');
  } else if (v.type == ValueType::InlineTable) {
    out.push_back('{');
    // Goes through the members, not the entries: a member with a dotted key is one written line,
    // though its value is held by a nested table.
    const auto& members = v.table->members;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out.push_back(',');
      print_member(out, *members[i]);
    }
    out.append(v.table->close);
    out.push_back('}');
  } else {
    out.append(v.raw);
  }
}

}  // namespace

std::string_view Entry::key() const {
  switch (node.kind) {
    case NodeKind::Value:
      // For a line such as a.b.c = 1 the entry is named c; the earlier parts name the tables
      // around it.
      return node.line->key.back().name();
    case NodeKind::Table:
      return node.table->name;
    case NodeKind::ArrayOfTables:
      return node.array->name;
  }
  return {};
}

Table* Node::as_table() const {
  if (kind == NodeKind::Table) return table;
  if (kind == NodeKind::Value && line->value.type == ValueType::InlineTable) return line->value.table;
  return nullptr;
}

// The pointer leads into the entries vector, so adding or erasing a key can invalidate it.
const Entry* Table::find(std::string_view key) const {
  if (!index_) {
    for (const Entry& e : entries) {
      if (e.key() == key) return &e;
    }
    return nullptr;
  }
  const auto& index = *index_;
  std::size_t mask = index.size() - 1;
  // The probe ends because at least half of the slots stay empty; the mask can stand in for a
  // modulo because the size is a power of two.
  for (std::size_t slot = hash_key(key) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t at = index[slot];
    if (at == 0) return nullptr;
    // Slots hold the position plus one, so that 0 can mean empty.
    if (entries[at - 1].key() == key) return &entries[at - 1];
  }
}

Entry* Table::find(std::string_view key) {
  return const_cast<Entry*>(static_cast<const Table*>(this)->find(key));
}

// The key must equal the name the node itself yields, since lookups and rebuilds hash and compare
// that name. Duplicates are not checked here.
void Table::add(std::string_view key, Node node) {
  entries.push_back(Entry{node});
  if (entries.size() < kIndexFrom) return;
  // The new entry is already counted. The 16th key builds 64 slots, and the 33rd (66 > 64) makes a
  // rebuild with 256.
  if (!index_ || entries.size() * 2 > index_->size()) {
    rebuild_index();
    return;
  }
  auto& index = *index_;
  std::size_t mask = index.size() - 1;
  std::size_t slot = hash_key(key) & mask;
  while (index[slot] != 0) slot = (slot + 1) & mask;
  index[slot] = static_cast<std::uint32_t>(entries.size());
}

void Table::erase(std::string_view key) {
  erase_if([key](const Entry& e) { return e.key() == key; });
}

void Table::erase_if(const std::function<bool(const Entry&)>& test) {
  std::erase_if(entries, test);
  // Erasing shifts later entries, so the stored positions are stale; a table that fell below 16
  // keys goes back to the search in order.
  rebuild_index();
}

void Table::clear() {
  entries.clear();
  index_.reset();
}

void Table::rebuild_index() {
  index_.reset();
  if (entries.size() < kIndexFrom) return;
  std::size_t size = 16;
  while (size < entries.size() * 4) size *= 2;
  index_ = std::make_unique<std::vector<std::uint32_t>>(size, 0);
  auto& index = *index_;
  std::size_t mask = size - 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t slot = hash_key(entries[i].key()) & mask;
    while (index[slot] != 0) slot = (slot + 1) & mask;
    index[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

Document::Document() : s_(std::make_unique<Storage>()) {
  root_ = s_->tables.make();
  root_->kind = TableKind::Root;
  Section* section = s_->sections.make();
  section->table = root_;
  root_->section = section;
  s_->order.push_back(section);
}

// Defaulted here, where Storage is a complete type, as the unique_ptr needs to destroy it. A move
// hands over the storage without relocating it, so pointers into it stay valid.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::string Document::value_text(const ValueNode& value) {
  std::string out;
  print_value(out, value);
  return out;
}

std::string Document::print() const {
  std::string out;
  // Room for the text read, what edits stored and the punctuation an edit puts around each stored text, so
  // that the text is not copied to grow: for a large file the copy would hold it twice for a moment.
  out.reserve(s_->text.size() + s_->texts_size + 16 * s_->texts.size() + 256);
  // Only the last line of a file may lack a line end; an edit may put text after it.
  bool open = false;
  // Called before anything is written that starts a line: it supplies the missing line end only
  // once more text follows, so a file that ended without one still does.
  auto begin = [&] {
    if (open) out.append(s_->newline);
    open = false;
  };
  for (const Section* section : s_->order) {
    if (section->table->kind != TableKind::Root) {
      if (section->dead) {
        if (!section->prefix.empty()) {
          begin();
          out.append(section->prefix);
        }
      } else {
        begin();
        out.append(section->prefix);
        out.append(section->is_array ? "[[" : "[");
        print_key(out, section->key);
        out.append(section->is_array ? "]]" : "]");
        out.append(section->suffix);
        out.append(section->line_end);
        open = section->line_end.empty();
      }
    }
    // Runs for a dead section too: its flag drops only the header, and each line is judged by its
    // own.
    for (const KeyValue* line : section->lines) {
      if (line->dead) {
        if (!line->prefix.empty()) {
          begin();
          out.append(line->prefix);
        }
        continue;
      }
      begin();
      print_member(out, *line);
      out.append(line->line_end);
      open = line->line_end.empty();
    }
  }
  if (!s_->trailing.empty()) {
    begin();
    out.append(s_->trailing);
  }
  return out;
}

}  // namespace quillmark::formats::toml
