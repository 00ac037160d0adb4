/*
 * Applies patches to TOML text, where the edit must leave comments, spacing and quoting outside
 * the changed entries as they were. The rows from edit_cases() go through apply_toml_patch, and
 * each result is compared as a whole and then parsed again. Failures are compared as whole
 * sentences. The remaining tests cover the two ways of reading a document, copied or in place, how
 * a value is compared before its removal, and that a patch can be used twice.
 */
#include "patch/toml_patch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/toml/toml_reader.h"

namespace quillmark::patch {
namespace {

using formats::toml::Item;
using formats::toml::Value;

// The error cases spell this path out in their expected sentences, so a change here must be made
// there too.
constexpr std::string_view kFile = "/home/u/.codex/config.toml";

// Builds a new item on each call. ThePatchSetIsNotChanged counts its three entries, and several
// expected texts list them in this order.
Item provider_table() {
  return Item::table({
      {"name", Value::string("quillmark")},
      {"base_url", Value::string("https://station.example/v1")},
      {"requires_openai_auth", Value::boolean(false)},
  });
}

bool starts_with_old(std::string_view key) {
  return key.starts_with("old_");
}

// As in the JSON tests, an old of nullopt is an absent file.
struct Case {
  const char* name;
  std::optional<std::string> old;
  TomlPatchSet patch;
  std::string want;
};

std::vector<Case> edit_cases() {
  std::vector<Case> cases;
  {
    TomlPatchSet p;
    p.set.push_back({{"model"}, Value::string("gpt-x")});
    p.set.push_back({{"model_provider"}, Value::string("quillmark")});
    // The parent model_providers holds nothing but this table, so no [model_providers] line is
    // printed for it.
    p.set.push_back({{"model_providers", "quillmark"}, provider_table()});
    cases.push_back({"absent file gets the keys and only the provider's own header", std::nullopt, p,
                     "model = \"gpt-x\"\n"
                     "model_provider = \"quillmark\"\n"
                     "\n"
                     "[model_providers.quillmark]\n"
                     "name = \"quillmark\"\n"
                     "base_url = \"https://station.example/v1\"\n"
                     "requires_openai_auth = false\n"});
  }
  {
    TomlPatchSet p;
    // The value alone is rewritten, so 'old' comes back in double quotes while the quoted key, the
    // wide spacing and the comment stay. The second line also keeps its CRLF.
    p.set.push_back({{"model"}, Value::string("new")});
    p.set.push_back({{"effort"}, Value::string("high")});
    cases.push_back({"a replaced value keeps the key as written, its spacing and comment",
                     "\"model\"   =  'old'   # the model\neffort=\"low\"#x\r\n", p,
                     "\"model\"   =  \"new\"   # the model\neffort=\"high\"#x\r\n"});
  }
  {
    TomlPatchSet p;
    // The new table replaces the old one whole: stale goes, and so does the subtable extra under
    // its own header. The header line stays as written, with its quotes and comment.
    p.set.push_back({{"model_providers", "quillmark"}, provider_table()});
    cases.push_back(
        {"a replaced table keeps its header's place and the comments above it",
         "model = \"m\"\n\n# our provider\n[model_providers.\"quillmark\"] # managed\nname = \"old\"\n"
         "stale = 1\n\n[model_providers.quillmark.extra]\nx = 1\n\n[tui]\nnotifications = true\n",
         p,
         "model = \"m\"\n\n# our provider\n[model_providers.\"quillmark\"] # managed\n"
         "name = \"quillmark\"\nbase_url = \"https://station.example/v1\"\n"
         "requires_openai_auth = false\n\n[tui]\nnotifications = true\n"});
  }
  {
    TomlPatchSet p;
    p.remove.push_back({"missing", "key"});
    // Neither a missing parent nor a missing key in a present table is an error, and the text must
    // come back unchanged.
    p.remove.push_back({"tui", "absent"});
    std::string text = "[tui]\nx = 1 # keep\n";
    cases.push_back({"removing what is not there changes nothing", text, p, text});
  }
  {
    TomlPatchSet p;
    p.remove.push_back({"base_url"});
    // The comment right above the header goes with its table, while the one at the top of the file
    // has a blank line after it and stays. For inline.b the comma before it goes as well.
    p.remove.push_back({"model_providers", "openai"});
    p.remove.push_back({"inline", "b"});
    cases.push_back(
        {"removals take their lines and keep comment blocks set apart by a blank line",
         "# Codex settings\n\nbase_url = \"x\" # old\nmodel = \"m\"\ninline = { a = 1, b = 2 }\n\n"
         "# OpenAI\n[model_providers.openai]\nname = \"o\"\n\n[model_providers.other]\nname = \"p\"\n",
         p,
         "# Codex settings\n\nmodel = \"m\"\ninline = { a = 1 }\n\n"
         "[model_providers.other]\nname = \"p\"\n"});
  }
  {
    TomlPatchSet p;
    p.remove_matching.push_back({{}, starts_with_old});
    // The key old_kept is matched by the filter and named by the removal, but it is also set, so
    // it keeps its line and becomes 2. The unprotected old_a goes.
    p.remove.push_back({"old_kept"});
    p.set.push_back({{"old_kept"}, Value::integer(2)});
    cases.push_back({"protected paths survive remove_matching and remove",
                     "old_a = 1\nold_kept = 1\nnew = 1\n", p, "old_kept = 2\nnew = 1\n"});
  }
  {
    TomlPatchSet p;
    // A candidate is compared in the form it would be printed in. The string x prints as "x" and
    // so matches a, but not lit with its single quotes; the integer 1 does not match 1.0; an empty
    // [t] is not an inline table.
    p.remove_if_equals.push_back({{"a"}, {Value::string("x")}});
    p.remove_if_equals.push_back({{"f"}, {Value::integer(1)}});
    p.remove_if_equals.push_back({{"lit"}, {Value::string("x")}});
    p.remove_if_equals.push_back(
        {{"arr"}, {Value::integer(3), Value::array({Value::integer(1), Value::integer(2)})}});
    p.remove_if_equals.push_back({{"t"}, {Value::inline_table({})}});
    cases.push_back({"remove_if_equals compares the text as written",
                     "a = \"x\"  # gone\nf = 1.0\nlit = 'x'\narr = [1, 2]\n[t]\n", p,
                     "f = 1.0\nlit = 'x'\n[t]\n"});
  }
  {
    TomlPatchSet p;
    p.set_if_absent.push_back({{"model"}, Value::string("ignored")});
    // The table features does not exist yet, so it is created with a header after the root keys.
    p.set_if_absent.push_back({{"features", "web"}, Value::boolean(true)});
    cases.push_back({"set_if_absent fills only what is missing", "model = \"kept\"\n", p,
                     "model = \"kept\"\n\n[features]\nweb = true\n"});
  }
  {
    TomlPatchSet p;
    p.set.push_back({{"t", "b"}, Value::integer(2)});
    // The missing c is written as the dotted key c.d inside the braces, not as a further inline
    // table.
    p.set.push_back({{"t", "c", "d"}, Value::string("x")});
    cases.push_back(
        {"paths run through inline tables", "t = { a = 1 }\n", p, "t = { a = 1, b = 2, c.d = \"x\" }\n"});
  }
  {
    TomlPatchSet p;
    // This differs from the JSON patch, which writes the mark back.
    p.set.push_back({{"model"}, Value::string("m")});
    cases.push_back({"a byte-order mark is not written back", "\xEF\xBB\xBF# c\nmodel = \"old\"\n", p,
                     "# c\nmodel = \"m\"\n"});
  }
  {
    TomlPatchSet p;
    // The line feed of the old file counts as text after the last entry, so the new key goes in
    // front of it.
    p.set.push_back({{"b"}, Value::integer(2)});
    cases.push_back({"a blank file keeps its blank line after the new key", "\n", p, "b = 2\n\n"});
  }
  {
    TomlPatchSet p;
    p.remove_matching.push_back({{"t"}, starts_with_old});
    // The set names old_x, so the filter takes only old_y; new does not have the prefix.
    p.set.push_back({{"t", "old_x"}, Value::integer(1)});
    cases.push_back({"remove_matching in a table spares the keys that a set names",
                     "[t]\nold_x = 0\nold_y = 0\nnew = 0\n", p, "[t]\nold_x = 1\nnew = 0\n"});
  }
  {
    TomlPatchSet p;
    // The header [a.b] stays although its last key is gone. The table a has no header of its own,
    // and the walk still passes through it.
    p.remove.push_back({"a", "b", "x"});
    cases.push_back({"a walk reaches a table under a dotted header", "[a.b]\nx = 1\n[c]\nv = 'x'\n", p,
                     "[a.b]\n[c]\nv = 'x'\n"});
  }
  {
    TomlPatchSet p;
    // The table a exists through [a.b] but has no z. None of the three removals may add it, so the
    // text must be unchanged.
    p.remove_matching.push_back({{"a", "z", "y"}, starts_with_old});
    p.remove.push_back({"a", "z", "y", "k"});
    p.remove_if_equals.push_back({{"a", "z", "y", "k"}, {Value::integer(1)}});
    std::string text = "[a.b]\nx = 1\n";
    cases.push_back({"walks that only look create nothing on the way", text, p, text});
  }
  {
    TomlPatchSet p;
    // An empty table that is itself the value of a set prints its header. The table r.s prints one
    // because it holds t, while p and r hold only tables and print none.
    p.set.push_back({{"p", "q"}, Item::table({})});
    p.set_if_absent.push_back({{"r", "s", "t"}, Value::integer(1)});
    cases.push_back({"tables created on the way print no header of their own", "a = 1\n", p,
                     "a = 1\n\n[p.q]\n\n[r.s]\nt = 1\n"});
  }
  return cases;
}

TEST(TomlPatch, Edits) {
  for (const Case& c : edit_cases()) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> old;
    // Points into the row, which the loop keeps alive until the call is done.
    if (c.old) old = *c.old;
    auto got = apply_toml_patch(c.patch, kFile, old);
    ASSERT_TRUE(got.has_value()) << format_patch_error(got.error());
    EXPECT_EQ(*got, c.want);
    // Shows that the result is still valid TOML and not merely equal to a hand-written text.
    EXPECT_TRUE(formats::toml::parse_toml(*got).has_value());
  }
}

struct ErrorCase {
  const char* name;
  std::string old;
  TomlPatchSet patch;
  std::string message;
};

TEST(TomlPatch, Errors) {
  std::vector<ErrorCase> cases;
  {
    TomlPatchSet p;
    p.set.push_back({{"model_providers", "quillmark"}, provider_table()});
    cases.push_back({"set through a string", "model_providers = \"x\"\n", p,
                     "/home/u/.codex/config.toml 里的 model_providers 不是表，为避免覆盖你的配置，没有写入"});
  }
  {
    TomlPatchSet p;
    // An array of tables is not itself a table, so the walk stops at servers and does not enter
    // its elements.
    p.remove.push_back({"servers", "a", "b"});
    cases.push_back({"remove through an array of tables", "[[servers]]\na = 1\n", p,
                     "/home/u/.codex/config.toml 里的 servers 不是表，为避免覆盖你的配置，没有写入"});
  }
  {
    TomlPatchSet p;
    // The filter's target must be a table as well, so the sentence names the full path t.arr.
    p.remove_matching.push_back({{"t", "arr"}, starts_with_old});
    cases.push_back({"remove_matching at an array", "[t]\narr = [1]\n", p,
                     "/home/u/.codex/config.toml 里的 t.arr 不是表，为避免覆盖你的配置，没有写入"});
  }
  {
    TomlPatchSet p;
    // The dotted key makes a a table that the walk can enter; it fails at b, whose value is a
    // number.
    p.remove_if_equals.push_back({{"a", "b", "c"}, {Value::integer(1)}});
    cases.push_back({"remove_if_equals through a number", "a.b = 1\n", p,
                     "/home/u/.codex/config.toml 里的 a.b 不是表，为避免覆盖你的配置，没有写入"});
  }
  {
    TomlPatchSet p;
    p.remove_matching.push_back({{"c", "v", "w"}, starts_with_old});
    cases.push_back({"a walk names the keys up to the one that is no table", "[a.b]\n[c]\nv = 'x'\n", p,
                     "/home/u/.codex/config.toml 里的 c.v 不是表，为避免覆盖你的配置，没有写入"});
  }
  // The patch is empty, yet the old text is parsed and its faults reported. The column is that of
  // the second a, after one space.
  cases.push_back({"a key defined twice",
                   "a = 1\n a = 2\n",
                   {},
                   "无法解析 /home/u/.codex/config.toml（第 2 行第 2 列）: a key is defined twice"});
  // Here the mark counts as a character, unlike in the JSON errors: mark, a, space, equals sign
  // and space fill columns 1 to 5, and the second equals sign is at 6.
  cases.push_back({"a parse error after a byte-order mark counts the mark",
                   "\xEF\xBB\xBF"
                   "a = = 1\n",
                   {},
                   "无法解析 /home/u/.codex/config.toml（第 1 行第 6 列）: invalid value"});
  // The byte C3 opens a two-byte character, but 28 cannot continue one. Five characters come
  // before it on the line.
  cases.push_back({"bytes that are not UTF-8",
                   "a = 1\nb = \"\xC3\x28\"\n",
                   {},
                   "无法解析 /home/u/.codex/config.toml（第 2 行第 6 列）: 不是 UTF-8 文本"});
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = apply_toml_patch(c.patch, kFile, c.old);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(format_patch_error(got.error()), c.message);
  }
}

TEST(TomlPatch, ParseErrorFields) {
  // On the second line two spaces, the 2 and a comma come first, so the comma with no value before
  // it is at column 5.
  auto got = parse_toml_document(kFile, std::string_view("x = [1,\n  2,,]\n"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), PatchError::parse(kFile, 2, 5, "invalid value"));
  // An absent file gives a document and not an error, so a patch can build a new file from it.
  EXPECT_TRUE(parse_toml_document(kFile, std::nullopt).has_value());
}

// Read in place, the document's text is the caller's bytes, not a copy of them; it prints and answers the
// same as a copied one, with a byte-order mark and an error position as well.
TEST(TomlPatch, InPlaceReadPointsIntoTheBytes) {
  const std::string bytes = "\xEF\xBB\xBF# kept\nmodel = \"gpt-5\"  # the model\n[t]\nk = 'v'\n";
  auto in_place = parse_toml_document_in_place(kFile, bytes);
  auto copied = parse_toml_document(kFile, bytes);
  ASSERT_TRUE(in_place.has_value() && copied.has_value());
  const auto* model = in_place->root().find("model")->node.value();
  ASSERT_NE(model, nullptr);
  // The raw text includes the quotes, just as the file has them.
  EXPECT_EQ(model->raw.view(), "\"gpt-5\"");
  // An address inside the buffer shows that nothing was copied. For the same reason the bytes must
  // outlive a document read in place.
  EXPECT_TRUE(model->raw.data() >= bytes.data() && model->raw.data() < bytes.data() + bytes.size());
  EXPECT_EQ(in_place->print(), copied->print());
  // The mark is three bytes long and is left out of the printed text; the rest comes back
  // unchanged.
  EXPECT_EQ(in_place->print(), bytes.substr(3));

  auto bad = parse_toml_document_in_place(kFile, std::string_view("x = [1,\n  2,,]\n"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), PatchError::parse(kFile, 2, 5, "invalid value"));
  auto absent = parse_toml_document_in_place(kFile, std::nullopt);
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->print(), "");
}

TEST(TomlPatch, RemoveIfEqualsComparesTheTextWithoutDecoration) {
  struct ValueCase {
    const char* line;  // `k = ...`, followed in the file by `z = 0`
    Value value;
    bool removed;
  };
  // Spacing and comments around a value do not count, but spacing inside it does: [1, 2] matches
  // and [ 1,2 ] does not. Likewise 0x10 is not the text 16, and the float 2 prints as 2.0, so it
  // matches [1, 2.0] and not [1, 2]. An inline table prints with a space inside each brace.
  const ValueCase cases[] = {
      {"k =   [1, 2]   # c", Value::array({Value::integer(1), Value::integer(2)}), true},
      {"k = [ 1,2 ]", Value::array({Value::integer(1), Value::integer(2)}), false},
      {"k = 0x10", Value::integer(16), false},
      {"k = 16 # sixteen", Value::integer(16), true},
      {"k = [1, 2.0]", Value::array({Value::integer(1), Value::floating(2)}), true},
      {"k = [1, 2]", Value::array({Value::integer(1), Value::floating(2)}), false},
      {"k = { \"a b\" = \"q\\\"\\n\" }", Value::inline_table({{"a b", Value::string("q\"\n")}}), true},
      {"k = {\"a b\" = \"q\\\"\\n\"}", Value::inline_table({{"a b", Value::string("q\"\n")}}), false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.line);
    TomlPatchSet p;
    p.remove_if_equals.push_back({{"k"}, {c.value}});
    // The second line shows that a removal takes its own line and nothing after it.
    const std::string old = std::string(c.line) + "\nz = 0\n";
    auto got = apply_toml_patch(p, kFile, old);
    ASSERT_TRUE(got.has_value()) << format_patch_error(got.error());
    EXPECT_EQ(*got, c.removed ? "z = 0\n" : old);
  }
}

TEST(TomlPatch, ThePatchSetIsNotChanged) {
  TomlPatchSet p;
  p.set.push_back({{"t", "k"}, provider_table()});
  auto first = apply_toml_patch(p, kFile, std::string_view("[t]\nk = 1\n"));
  // The same patch runs twice on the same text. Had the first run moved the table out of the
  // patch, the second result and the entry count below would differ.
  auto second = apply_toml_patch(p, kFile, std::string_view("[t]\nk = 1\n"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(p.set.front().value.entries().size(), 3u);
}

}  // namespace
}  // namespace quillmark::patch
