#include "formats/toml/toml_document.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "formats/toml/toml_reader.h"
#include "formats/toml/toml_tagged_json.h"
#include "patch/toml_patch.h"

namespace quillmark::formats::toml {
namespace {

Document parse(std::string_view text) {
  auto doc = parse_toml(text);
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return std::move(*doc);
}

TEST(TomlDocument, PrintsUntouchedTextByteForByte) {
  const std::vector<std::string> texts = {
      "",
      "# only a comment",
      "a = 1",
      "\r\n\r\na=1\r\n[t]\r\nb = 2 # c\r\n",
      "  a . \"b\" . 'c'   =   \"x\\u00e9\"  # comment\n\t[ t . u ]  # header\n  k = [ 1 , # one\n 2 , ]\n",
      "x.y = 1\nz = 2\nx.w = 3\n[[arr]]\n[arr.sub]\nq = { a = 1 , b.c = [ ] }\n[[arr]]\n",
      "s = \"\"\"\nline \\\n   more\"\"\"\"\"\nl = '''\n'x''''\nt = 1979-05-27 07:32:00.5-07:00\n",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(parse(text).print(), text);
  }
}

struct EditCase {
  const char* name;
  std::string text;
  std::function<void(Document&)> edit;
  std::string want;
};

Table& table_at(Document& doc, std::vector<std::string_view> path) {
  Table* t = &doc.root();
  for (auto key : path) t = t->find(key)->node.as_table();
  return *t;
}

TEST(TomlDocument, EditsGoWhereAPersonWouldPutThem) {
  const Value one = Value::integer(1);
  // A wide inline table whose odd members are removed in one pass.
  std::string wide = "env = { ", wide_kept = "env = { ";
  for (int i = 0; i < 20000; ++i) {
    std::string member = (i ? ", m" : "m") + std::to_string(i) + " = " + std::to_string(i);
    wide += member;
    if (i % 2 == 0) wide_kept += member;
  }
  wide += " }\n";
  wide_kept += " }\n";
  const std::vector<EditCase> cases = {
      {"removing matching members of an inline table keeps the braces' spacing",
       "t = {  a = 1, b = 2,c = 3, d = 4  } # c\n",
       [&](Document& d) { d.remove_if(table_at(d, {"t"}), [](std::string_view k) { return k != "b"; }); },
       "t = {  b = 2  } # c\n"},
      {"removing every member of an inline table leaves its braces", "t = { a = 1, b = 2 }\nu = 0\n",
       [&](Document& d) { d.remove_if(table_at(d, {"t"}), [](std::string_view) { return true; }); },
       "t = {}\nu = 0\n"},
      {"removing dotted members of an inline table with their table", "t = { a.x = 1, b = 2, a.y = 3 }\n",
       [&](Document& d) { d.remove(table_at(d, {"t"}), "a"); }, "t = { b = 2 }\n"},
      {"removing the odd members of a wide inline table", wide,
       [&](Document& d) {
         d.remove_if(table_at(d, {"env"}), [](std::string_view k) { return (k.back() - '0') % 2 == 1; });
       },
       wide_kept},
      {"a new root key after the last root line, before the first header",
       "# head\na = 1\n\n# about t\n[t]\nx = 1\n", [&](Document& d) { d.set(d.root(), "b", one); },
       "# head\na = 1\nb = 1\n\n# about t\n[t]\nx = 1\n"},
      {"a new key after the table's last line, with its indent", "[t]\n  x = 1\n  y = 2\n\n# next\n[u]\n",
       [&](Document& d) { d.set(table_at(d, {"t"}), "z", one); },
       "[t]\n  x = 1\n  y = 2\n  z = 1\n\n# next\n[u]\n"},
      {"a new key in an empty table right under its header", "[t]\n[u]\nk = 0\n",
       [&](Document& d) { d.set(table_at(d, {"t"}), "z", one); }, "[t]\nz = 1\n[u]\nk = 0\n"},
      {"a new table after the last header below its parent", "[a]\n[a.x]\nk = 0\n[b]\n",
       [&](Document& d) {
         d.set(table_at(d, {"a"}), "y", Item::table({{"v", one}}));
       },
       "[a]\n[a.x]\nk = 0\n\n[a.y]\nv = 1\n[b]\n"},
      {"a new top table at the end, after the closing comments", "a = 1\n# end",
       [&](Document& d) {
         d.set(d.root(), "t", Item::table({{"v", one}}));
       },
       "a = 1\n# end\n\n[t]\nv = 1\n"},
      {"the file's own line ends", "a = 1\r\n[t]\r\nx = 1\r\n",
       [&](Document& d) {
         d.set(d.root(), "b", one);
         d.set(table_at(d, {"t"}), "y", one);
         d.set(d.root(), "u", Item::table({{"v", one}}));
       },
       "a = 1\r\nb = 1\r\n[t]\r\nx = 1\r\ny = 1\r\n\r\n[u]\r\nv = 1\r\n"},
      {"a last line without a line end gets one before new text", "a = 1",
       [&](Document& d) { d.set(d.root(), "b", one); }, "a = 1\nb = 1\n"},
      {"a key of a dotted table goes after that table's lines", "a.x = 1\nb = 2\na.y.z = 3\nc = 4\n",
       [&](Document& d) { d.set(table_at(d, {"a"}), "w", one); },
       "a.x = 1\nb = 2\na.y.z = 3\na.w = 1\nc = 4\n"},
      {"a value in a table that had no header gets one before its sub-tables", "top = 0\n\n[p.x]\nk = 0\n",
       [&](Document& d) { d.set(table_at(d, {"p"}), "v", one); }, "top = 0\n\n[p]\nv = 1\n\n[p.x]\nk = 0\n"},
      {"removing a table takes its sub-tables and dotted lines", "[a]\nb.c = 1\n[a.d]\n[e]\n# e's\nf = 1\n",
       [&](Document& d) { d.remove(d.root(), "a"); }, "[e]\n# e's\nf = 1\n"},
      {"removing the last member of an inline table keeps the braces' spacing", "t = { a = 1, b = 2 }\n",
       [&](Document& d) {
         d.remove(table_at(d, {"t"}), "b");
         d.remove(table_at(d, {"t"}), "a");
         d.set(table_at(d, {"t"}), "c", one);
       },
       "t = { c = 1 }\n"},
      {"replacing an inline table writes the new table inline in its place", "t = { a = 1 } # c\nu = 2\n",
       [&](Document& d) {
         d.set(d.root(), "t", Item::table({{"b", one}}));
       },
       "t = { b = 1 } # c\nu = 2\n"},
      {"a value replacing a table goes after the root lines", "a = 1\n[t]\nx = 1\n[u]\n",
       [&](Document& d) { d.set(d.root(), "t", Value::string("s")); }, "a = 1\nt = \"s\"\n[u]\n"},
      {"a table under a dotted table of an earlier array element stays in that element",
       "[[a]]\nb.c = 1\n[[a]]\nz = 0\n",
       [&](Document& d) {
         Table& first = *d.root().find("a")->node.array->tables.front();
         d.set(*first.find("b")->node.table, "t", Item::table({{"v", one}}));
       },
       "[[a]]\nb.c = 1\n\n[a.b.t]\nv = 1\n[[a]]\nz = 0\n"},
      {"remove_if takes every matching key in one pass", "a1 = 1\nb = 2\na2 = 3\n[a3]\n",
       [&](Document& d) { d.remove_if(d.root(), [](std::string_view k) { return k.starts_with("a"); }); },
       "b = 2\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = parse(c.text);
    c.edit(doc);
    std::string printed = doc.print();
    EXPECT_EQ(printed, c.want);
    EXPECT_TRUE(parse_toml(printed).has_value());
  }
}

TEST(TomlDocument, WideTablesAreIndexed) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  Document doc = parse(text);
  ASSERT_NE(doc.root().find("k1999"), nullptr);
  EXPECT_EQ(doc.root().find("k1999")->node.line->value.raw, "1999");
  EXPECT_EQ(doc.root().find("k2000"), nullptr);
  doc.remove(doc.root(), "k5");
  EXPECT_EQ(doc.root().find("k5"), nullptr);
  ASSERT_NE(doc.root().find("k1234"), nullptr);
  auto dup = parse_toml(text + "k1500 = 0\n");
  ASSERT_FALSE(dup.has_value());
}

// A dotted key of `n` parts: "k0.k1.k2..." with every part three bytes long (the dot included).
std::string parts(std::size_t n) {
  std::string key;
  for (std::size_t i = 0; i < n; ++i)
    key += (i ? ".k" : "k") + std::string(1, static_cast<char>('0' + i % 10));
  return key;
}

struct Fault {
  std::string text;
  std::size_t line;
  std::size_t column;
  std::string message;
};

TEST(TomlReader, FaultsArePlacedAndNamed) {
  const std::vector<Fault> faults = {
      {"a = 1\na = 2\n", 2, 1, "a key is defined twice"},
      {"\"a\" = 1\n'a' = 2\n", 2, 1, "a key is defined twice"},
      {"[t]\n[t]\n", 2, 2, "a table is defined twice"},
      {"a.b = 1\n[a]\n", 2, 2, "a table is defined twice"},
      {"[a.b]\n[a]\nb.c = 1\n", 3, 1, "cannot add keys to a table defined elsewhere"},
      {"t = {}\n[t.u]\n", 2, 2, "a key is defined twice"},
      {"t = { a = 1 }\nt.b = 2\n", 2, 1, "a key is defined twice"},
      {"a = []\n[[a]]\n", 2, 3, "cannot append to a key that is not an array of tables"},
      {"a = 1 b = 2\n", 1, 7, "expected the end of the line"},
      {"a = \"x\ny\"\n", 1, 7, "unterminated string"},
      {"a = \"\\q\"\n", 1, 6, "invalid escape"},
      {"a = \"\\uD800\"\n", 1, 6, "invalid unicode escape"},
      {"a = \"\x01\"\n", 1, 6, "control character in string"},
      {"# \x7f\n", 1, 3, "control character in comment"},
      {"a = 1\rb = 2\n", 1, 6, "carriage return without line feed"},
      {"a = 012\n", 1, 5, "leading zeros are not allowed"},
      {"a = 9223372036854775808\n", 1, 5, "integer out of range"},
      {"a = 1e999\n", 1, 5, "float out of range"},
      {"a = 1__0\n", 1, 5, "invalid number"},
      {"a = 2021-02-29\n", 1, 5, "invalid date or time"},
      {"a = [1 2]\n", 1, 8, "expected a comma or the end of the array"},
      {"a = [1,\n", 1, 5, "unterminated array"},
      {"a = { b = 1,\n }\n", 1, 13, "invalid character in key"},
      {"a = { b = 1 c = 2 }\n", 1, 13, "expected a comma or the end of the inline table"},
      {"a =\n", 1, 4, "expected a value"},
      {"a\n", 1, 2, "expected an equals sign after the key"},
      {"= 1\n", 1, 1, "invalid character in key"},
      {"\"\"\"a\"\"\" = 1\n", 1, 1, "a key cannot be a multi-line string"},
      {"[a\n", 1, 3, "expected the end of the table header"},
      {"a = \"\"\"x" + std::string(6, '"') + "\n", 1, 14, "too many quotation marks"},
      {"a = " + std::string(200, '[') + std::string(200, ']') + "\n", 1, 133,
       "arrays and inline tables nest too deep"},
      {"a = \"\xff\"\n", 1, 6, "invalid UTF-8"},
      {"[" + parts(129) + "]\n", 1, 2 + 128 * 3, "keys and tables nest too deep"},
      {parts(129) + " = 1\n", 1, 1 + 128 * 3, "keys and tables nest too deep"},
      {"[" + parts(100) + "]\n" + parts(29) + " = 1\n", 2, 1 + 28 * 3, "keys and tables nest too deep"},
      {"a = { " + parts(128) + " = 1 }\n", 1, 7 + 127 * 3, "keys and tables nest too deep"},
      {"[" + parts(127) + "]\na = [1]\n", 2, 6, "arrays and inline tables nest too deep"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.text);
    auto doc = parse_toml(f.text);
    ASSERT_FALSE(doc.has_value());
    auto at = line_column_at(f.text, doc.error().offset);
    EXPECT_EQ(doc.error().message, f.message);
    EXPECT_EQ(at.line, f.line);
    EXPECT_EQ(at.column, f.column);
  }
}

// Runs `work` on a thread whose stack holds `bytes`, as a small-stack host thread would.
void on_small_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Editing and decoding walk the tables one level per key part, so a hostile config.toml with a very long
// dotted key or header must be refused as a parse error before any walk; the deepest text that is accepted
// must edit and decode on a 1 MiB stack.
TEST(TomlReader, DeepKeysAreRefusedBeforeAnyWalk) {
  patch::TomlPatchSet edits;
  edits.remove_matching.push_back({{}, [](std::string_view key) { return key == "k0"; }});
  edits.set.push_back({{"k0"}, Item::table({{"v", Value::integer(1)}})});
  const struct {
    const char* name;
    std::size_t count;
    std::size_t stack;
  } sizes[] = {{"100,000 parts", 100000, 8 << 20}, {"12,000 parts on a 1 MiB stack", 12000, 1 << 20}};
  for (const auto& size : sizes) {
    const std::string key = parts(size.count);
    for (const std::string& text : {key + " = 1\n", "[" + key + "]\n", "[[" + key + "]]\nv = 2\n"}) {
      SCOPED_TRACE(std::string(size.name) + ": " + text.substr(0, 12));
      on_small_stack(size.stack, [&] {
        auto result = patch::apply_toml_patch(edits, "config.toml", text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(patch::format_patch_error(result.error()),
                  "无法解析 config.toml（第 1 行第 " +
                      std::to_string(text[0] == '[' ? 2 + 128 * 3 + (text[1] == '[') : 1 + 128 * 3) +
                      " 列）: keys and tables nest too deep");
      });
    }
  }
  const std::string deepest = "[" + parts(126) + "]\na.b = 1\nc = { d = 1 }\n";
  on_small_stack(1 << 20, [&] {
    auto doc = parse_toml(deepest);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    Json decoded = to_tagged_json(doc->root());
    EXPECT_TRUE(decoded.contains("k0"));
    auto result = patch::apply_toml_patch(edits, "config.toml", deepest);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "[k0]\nv = 1\n");
  });
}

}  // namespace
}  // namespace quillmark::formats::toml
