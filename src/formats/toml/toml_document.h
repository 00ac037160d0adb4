// A format-preserving TOML document: every statement keeps the text around it (its decor), so printing an
// untouched document gives back the bytes it was read from, and an edit rewrites only what it names.
//
// Two layers share the nodes. The printing layer is the file in order: sections (the root's lines, then one
// per header) holding key-value lines. The semantic layer is the tree of tables that lookups and edits walk;
// its values live in the lines. Text is held as views into the source or into text the document stored for
// an edit, so a document must not outlive itself being moved from (the views follow the move).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/toml/toml_value.h"

namespace quillmark::formats::toml {

struct Table;
struct Section;

struct ArrayBody;

// One part of a dotted key, with the white space written around it. The three written pieces lie next to
// each other, so one pointer and three lengths hold them (keys are the most numerous nodes of a file).
class KeyPart {
 public:
  KeyPart() = default;
  // `written` holds the lead, the key as written and the trail, in this order.
  KeyPart(std::string_view written, std::size_t lead, std::size_t repr, std::string_view name)
      : at_(written.data()),
        name_(name.data()),
        lead_(static_cast<std::uint32_t>(lead)),
        repr_(static_cast<std::uint32_t>(repr)),
        trail_(static_cast<std::uint32_t>(written.size() - lead - repr)),
        name_size_(static_cast<std::uint32_t>(name.size())) {}

  std::string_view lead() const { return {at_, lead_}; }
  std::string_view repr() const { return {at_ + lead_, repr_}; }  // bare, "basic" or 'literal'
  std::string_view trail() const { return {at_ + lead_ + repr_, trail_}; }
  std::string_view name() const { return {name_, name_size_}; }  // decoded

 private:
  const char* at_ = nullptr;
  const char* name_ = nullptr;
  std::uint32_t lead_ = 0;
  std::uint32_t repr_ = 0;
  std::uint32_t trail_ = 0;
  std::uint32_t name_size_ = 0;
};

// A value as written. For a value of a key-value line, `prefix` is the white space after the equals sign and
// `suffix` the white space and comment after the value; inside an array they are the text around the element.
struct ValueNode {
  ValueType type = ValueType::kString;
  std::string_view raw;  // as written (arrays and inline tables too, until edited)
  std::string_view prefix;
  std::string_view suffix;
  ArrayBody* array = nullptr;  // arrays: the elements
  Table* table = nullptr;      // inline tables: the members
};

struct ArrayBody {
  std::vector<ValueNode> elements;
  std::string_view close;       // the text just before the closing bracket
  bool trailing_comma = false;  // a comma after the last element
};

// A key-value line of a section, or a member of an inline table.
struct KeyValue {
  std::string_view prefix;  // lines: blank and comment lines and the indent before the key
  std::span<KeyPart> key;
  ValueNode value;
  std::string_view line_end;  // "\n", "\r\n", or empty for the last line without one and in inline tables
  Table* host = nullptr;      // the root, header table or inline table that holds the line
  bool dead = false;          // removed: only `prefix`, cut down to what stays, is printed
};

enum class TableKind : std::uint8_t {
  kRoot,
  kHeader,    // has a [header] or is one element of an array of tables
  kImplicit,  // made only to hold tables; prints no header
  kDotted,    // made by dotted keys; its lines live in its host's lines
  kInline,
};

struct ArrayOfTables {
  std::vector<Table*> tables;
};

enum class NodeKind : std::uint8_t { kValue, kTable, kArrayOfTables };

// What a key of a table holds.
struct Node {
  NodeKind kind = NodeKind::kValue;
  union {
    KeyValue* line = nullptr;  // kValue: the line that holds the value
    Table* table;              // kTable
    ArrayOfTables* array;      // kArrayOfTables
  };

  static Node of(KeyValue* line) { return Node(NodeKind::kValue, line); }
  static Node of(Table* table) {
    Node n(NodeKind::kTable, nullptr);
    n.table = table;
    return n;
  }
  static Node of(ArrayOfTables* array) {
    Node n(NodeKind::kArrayOfTables, nullptr);
    n.array = array;
    return n;
  }

  // The table behind this node: a table, or the members of an inline table; null otherwise.
  Table* as_table() const;
  const ValueNode* value() const { return kind == NodeKind::kValue ? &line->value : nullptr; }

 private:
  Node(NodeKind k, KeyValue* l) : kind(k), line(l) {}
};

struct Entry {
  std::string_view key;
  Node node;
};

// A table of the semantic layer: its keys in the order they were defined.
struct Table {
  TableKind kind = TableKind::kImplicit;
  Table* parent = nullptr;
  std::string_view name;       // the key under which the parent holds it
  Section* section = nullptr;  // root and header tables
  Table* host = nullptr;       // dotted tables: the root, header or inline table that holds their lines
  std::vector<KeyValue*> members;  // inline tables, in written order
  std::string_view close;          // inline tables without members: the white space inside the braces
  std::vector<Entry> entries;

  const Entry* find(std::string_view key) const;
  Entry* find(std::string_view key);
  std::size_t size() const { return entries.size(); }

  // Used by the document while building and editing.
  void add(std::string_view key, Node node);
  void erase(std::string_view key);
  void erase_if(const std::function<bool(const Entry&)>& test);
  void clear();

 private:
  void rebuild_index();
  std::unique_ptr<std::vector<std::uint32_t>> index_;  // open addressing over `entries`, for wide tables
};

// A header with the lines under it; the first section of a document is the root's, without a header.
struct Section {
  Table* table = nullptr;
  bool is_array = false;  // [[header]]
  bool dead = false;        // removed: only `prefix`, cut down to what stays, is printed
  std::string_view prefix;  // blank and comment lines before the header
  std::span<KeyPart> key;
  std::string_view suffix;  // white space and comment after the closing bracket
  std::string_view line_end;
  std::vector<KeyValue*> lines;
};

class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Table& root() { return *root_; }
  const Table& root() const { return *root_; }

  // The document's text. A byte-order mark that the source had is not written.
  std::string print() const;

  // The value's text without its own decoration (inner spacing of arrays and inline tables stays).
  static std::string value_text(const ValueNode& value);

  // Removes a key with its lines (and everything under it); comment blocks set apart by a blank line
  // stay. Nothing happens when the key is absent.
  void remove(Table& table, std::string_view key);
  // Removes every key for which `test` answers true.
  void remove_if(Table& table, const std::function<bool(std::string_view key)>& test);
  // Sets a key: an existing value keeps its decoration, an existing table its header's place and the
  // comments above it; a new key or table goes where a person would put it.
  void set(Table& table, std::string_view key, const Item& item);
  // Adds an empty table that prints no header until it holds a value. The key must be absent.
  Table& add_implicit_table(Table& table, std::string_view key);

  // The arenas and the order of sections (see toml_storage.h).
  struct Storage;
  Storage& storage() { return *s_; }
  const Storage& storage() const { return *s_; }

 private:
  std::unique_ptr<Storage> s_;
  Table* root_ = nullptr;
};

}  // namespace quillmark::formats::toml
