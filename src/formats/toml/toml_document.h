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

// A view of text held in 12 bytes instead of 16: a file makes hundreds of thousands of nodes, each with
// several views, so their size is most of a document's memory. Texts are at most 4 GiB.
class [[gnu::packed]] Text {
 public:
  Text() = default;
  Text(std::string_view text)
      : data_(text.data()), size_(static_cast<std::uint32_t>(text.size())) {}  // NOLINT
  Text(const char* text) : Text(std::string_view(text)) {}                     // NOLINT

  operator std::string_view() const { return {data_, size_}; }  // NOLINT: a view like any other
  std::string_view view() const { return {data_, size_}; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

 private:
  const char* data_ = nullptr;
  std::uint32_t size_ = 0;
};

// A line end as written: "\n", "\r\n", or none (the last line of a file, and inside inline tables).
class LineEnd {
 public:
  LineEnd() = default;
  LineEnd(std::string_view text) : crlf_(text.size() == 2), some_(!text.empty()) {}  // NOLINT

  operator std::string_view() const { return some_ ? (crlf_ ? "\r\n" : "\n") : ""; }  // NOLINT
  bool empty() const { return !some_; }

 private:
  bool crlf_ = false;
  bool some_ = false;
};

// One part of a dotted key, with the white space written around it. The three written pieces lie next to
// each other, so one pointer and three lengths hold them (keys are the most numerous nodes of a file). The
// decoded name is the key as written (a bare key), its inside (a quoted key without escapes), or text that
// follows the trail (see `with_name`).
class KeyPart {
 public:
  KeyPart() = default;
  // `written` holds the lead, the key as written and the trail, in this order; `name` must be one of the
  // three places above.
  KeyPart(std::string_view written, std::size_t lead, std::size_t repr, std::string_view name)
      : at_(written.data()),
        lead_(static_cast<std::uint32_t>(lead)),
        repr_(static_cast<std::uint32_t>(repr)),
        trail_(static_cast<std::uint32_t>(written.size() - lead - repr)),
        name_size_(static_cast<std::uint32_t>(name.size())) {
    const char* key = written.data() + lead;
    place_ = name.data() == key && name.size() == repr           ? AsWritten
             : name.data() == key + 1 && name.size() + 2 == repr ? Inside
                                                                 : After;
  }

  // Whether `name` can be told from the written text alone; otherwise it must follow the trail.
  static bool names_itself(std::string_view repr, std::string_view name) {
    return repr == name || (repr.size() == name.size() + 2 && repr.substr(1, name.size()) == name &&
                            (repr[0] == '\'' || repr.find('\\') == std::string_view::npos));
  }

  std::string_view lead() const { return {at_, lead_}; }
  std::string_view repr() const { return {at_ + lead_, repr_}; }  // bare, "basic" or 'literal'
  std::string_view trail() const { return {at_ + lead_ + repr_, trail_}; }
  std::string_view name() const {  // decoded
    const char* key = at_ + lead_;
    return {place_ == AsWritten ? key : place_ == Inside ? key + 1 : key + repr_ + trail_, name_size_};
  }

 private:
  enum Place : std::uint32_t { AsWritten, Inside, After };

  const char* at_ = nullptr;
  std::uint32_t lead_ = 0;
  std::uint32_t repr_ = 0;
  std::uint32_t trail_ = 0;
  std::uint32_t name_size_ : 30 = 0;
  Place place_ : 2 = AsWritten;
};

// A value as written. For a value of a key-value line, `prefix` is the white space after the equals sign and
// `suffix` the white space and comment after the value; inside an array they are the text around the element.
struct ValueNode {
  union {
    ArrayBody* array = nullptr;  // arrays: the elements
    Table* table;                // inline tables: the members
  };
  Text raw;  // as written (arrays and inline tables too, until edited)
  Text prefix;
  Text suffix;
  ValueType type = ValueType::String;
};

struct ArrayBody {
  std::vector<ValueNode> elements;
  Text close;                   // the text just before the closing bracket
  bool trailing_comma = false;  // a comma after the last element
};

// A key-value line of a section, or a member of an inline table.
struct KeyValue {
  std::span<KeyPart> key;
  ValueNode value;
  Table* host = nullptr;  // the root, header table or inline table that holds the line
  Text prefix;            // lines: blank and comment lines and the indent before the key
  LineEnd line_end;       // none for the last line without one and in inline tables
  bool dead = false;      // removed: only `prefix`, cut down to what stays, is printed
};

enum class TableKind : std::uint8_t {
  Root,
  Header,    // has a [header] or is one element of an array of tables
  Implicit,  // made only to hold tables; prints no header
  Dotted,    // made by dotted keys; its lines live in its host's lines
  Inline,
};

struct ArrayOfTables {
  std::string_view name;  // the key under which the parent holds it
  std::vector<Table*> tables;
};

enum class NodeKind : std::uint8_t { Value, Table, ArrayOfTables };

// What a key of a table holds. Packed: tables hold one per key.
struct [[gnu::packed]] Node {
  NodeKind kind;
  union {
    KeyValue* line;        // NodeKind::Value: the line that holds the value
    Table* table;          // NodeKind::Table
    ArrayOfTables* array;  // NodeKind::ArrayOfTables
  };

  Node() = default;  // trivial, so that it packs; made only through `of`

  static Node of(KeyValue* line) { return Node(NodeKind::Value, line); }
  static Node of(Table* table) {
    Node n(NodeKind::Table, nullptr);
    n.table = table;
    return n;
  }
  static Node of(ArrayOfTables* array) {
    Node n(NodeKind::ArrayOfTables, nullptr);
    n.array = array;
    return n;
  }

  // The table behind this node: a table, or the members of an inline table; null otherwise.
  Table* as_table() const;
  const ValueNode* value() const { return kind == NodeKind::Value ? &line->value : nullptr; }

 private:
  Node(NodeKind k, KeyValue* l) : kind(k), line(l) {}
};

// A key of a table. The key's name is the one its node was made under, so it is not held twice.
struct [[gnu::packed]] Entry {
  Node node;

  std::string_view key() const;
};

// A table of the semantic layer: its keys in the order they were defined.
struct Table {
  Table* parent = nullptr;
  Section* section = nullptr;  // root and header tables
  Table* host = nullptr;       // dotted tables: the root, header or inline table that holds their lines
  std::vector<Entry> entries;
  std::vector<KeyValue*> members;  // inline tables, in written order
  Text name;                       // the key under which the parent holds it
  Text close;                      // inline tables without members: the white space inside the braces
  TableKind kind = TableKind::Implicit;

  const Entry* find(std::string_view key) const;
  Entry* find(std::string_view key);
  std::size_t size() const { return entries.size(); }

 private:
  // Only the reader and the editor add and take away keys, so that lines and keys stay in step.
  friend class Reader;
  friend class Editor;
  void add(std::string_view key, Node node);
  void erase(std::string_view key);
  void erase_if(const std::function<bool(const Entry&)>& test);
  void clear();

  void rebuild_index();
  std::unique_ptr<std::vector<std::uint32_t>> index_;  // open addressing over `entries`, for wide tables
};

// A header with the lines under it; the first section of a document is the root's, without a header.
struct Section {
  Table* table = nullptr;
  std::vector<KeyValue*> lines;
  std::span<KeyPart> key;
  Text prefix;  // blank and comment lines before the header
  Text suffix;  // white space and comment after the closing bracket
  LineEnd line_end;
  bool is_array = false;  // [[header]]
  bool dead = false;      // removed: only `prefix`, cut down to what stays, is printed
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

 private:
  friend class Reader;
  Storage& storage() { return *s_; }
  const Storage& storage() const { return *s_; }

  std::unique_ptr<Storage> s_;
  Table* root_ = nullptr;
};

}  // namespace quillmark::formats::toml
