// The TOML 1.0 conformance suite, read in place: every valid file decodes to its expected values and
// prints back byte for byte; every invalid file is refused. The suite lies beside the clone (QM_TESTDATA_DIR
// in the environment points elsewhere); without it the checks are skipped with the folder named, except
// under CI=true, where a missing suite fails.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/json/json_reader.h"
#include "formats/toml/toml_reader.h"
#include "formats/toml/toml_tagged_json.h"

namespace quillmark::formats::toml {
namespace {

std::string suite_folder() {
  const char* data = std::getenv("QM_TESTDATA_DIR");
  // A variable that is set but empty counts as unset. The second `QM_TESTDATA_DIR` is a macro
  // fixed when the test is built, not the variable of the same name.
  return std::string(data && *data ? data : QM_TESTDATA_DIR) + "/toml-test";
}

// Worked out before `main` runs, so changing the environment from within a test has no effect on
// it.
const std::string kSuite = suite_folder();

std::string read_file(const std::string& path) {
  // Binary mode keeps CRLF as it is on platforms that would translate it, which the byte-for-byte
  // comparison needs. A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> listed(std::string_view kind) {
  std::vector<std::string> files;
  std::istringstream list(read_file(kSuite + "/files-toml-1.0.0"));
  for (std::string line; std::getline(list, line);) {
    // The ending filters out the JSON files with expected values. The test is on the start of the
    // line, so "valid/" does not also pick up "invalid/".
    if (line.starts_with(kind) && line.ends_with(".toml")) files.push_back(line);
  }
  return files;
}

double float_of(const std::string& text) {
  std::string s = text;
  bool negative = s.starts_with('-');
  // `from_chars` does not accept a leading plus, so the sign is cut off first and applied at the
  // end, which also serves "-inf".
  if (negative || s.starts_with('+')) s.erase(0, 1);
  double value = 0;
  if (s == "inf") {
    value = INFINITY;
  } else if (s == "nan") {
    value = NAN;
  } else {
    std::from_chars(s.data(), s.data() + s.size(), value);
  }
  return negative ? -value : value;
}

// RFC 3339 spelling with exactly millisecond precision.
std::string normal_date_time(std::string s) {
  // A date takes ten characters, so index 10 is the separator between date and time. For example
  // "1987-07-05 17:45:00z" becomes "1987-07-05T17:45:00.000Z".
  if (s.size() > 10 && (s[10] == ' ' || s[10] == 't')) s[10] = 'T';
  if (!s.empty() && s.back() == 'z') s.back() = 'Z';
  std::size_t time = s.find(':');
  // Without a colon this is a date alone, which has no time to adjust.
  if (time == std::string::npos) return s;
  // The first colon follows the hours, and `:45:00` is six characters long, so this lands just
  // behind the seconds.
  std::size_t after_seconds = time + 6;
  std::size_t end = after_seconds;
  std::string fraction;
  if (end < s.size() && s[end] == '.') {
    ++end;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) fraction.push_back(s[end++]);
  }
  // Pads or cuts to three digits: "6" becomes "600" and "123456" becomes "123". Whatever follows
  // the fraction, such as an offset, is kept.
  fraction.resize(3, '0');
  return s.substr(0, after_seconds) + "." + fraction + s.substr(end);
}

// Walks the expected value and compares `got` along with it. Scalars are objects with a type and a
// string value, and they are compared by meaning, not spelling. `where` is written only when
// something differs.
bool same_meaning(const Json& got, const Json& want, std::string& where) {
  // A real table may also have just the keys `type` and `value`, but its `value` is then a tagged
  // object or an array, not a string, so it falls through to the table branch.
  if (want.is_object() && want.size() == 2 && want.contains("type") && want.contains("value") &&
      want["value"].is_string()) {
    if (!got.is_object() || got.value("type", "") != want["type"].get<std::string>()) {
      where = "type differs";
      return false;
    }
    std::string type = want["type"];
    std::string a = got["value"], b = want["value"];
    bool same = a == b;
    if (type == "float") {
      double x = float_of(a), y = float_of(b);
      // NaN is not equal to itself, so two NaNs have to be matched separately.
      same = (std::isnan(x) && std::isnan(y)) || x == y;
    } else if (type == "integer") {
      same = std::stoll(a) == std::stoll(b);
    } else if (type.starts_with("datetime") || type.ends_with("-local")) {
      same = normal_date_time(a) == normal_date_time(b);
    }
    if (!same) where = "value " + a + " is not " + b;
    return same;
  }
  if (want.is_object()) {
    // With equal sizes, finding each expected key is enough to prove that there are no extra ones;
    // the order of keys is not compared.
    if (!got.is_object() || got.size() != want.size()) {
      where = "table size differs";
      return false;
    }
    for (const auto& [key, value] : want.items()) {
      if (!got.contains(key)) {
        where = "missing key " + key;
        return false;
      }
      if (!same_meaning(got[key], value, where)) {
        where = key + ": " + where;
        return false;
      }
    }
    return true;
  }
  // Whatever is not an object in the expected data is taken to be an array.
  if (!got.is_array() || got.size() != want.size()) {
    where = "array differs";
    return false;
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!same_meaning(got[i], want[i], where)) return false;
  }
  return true;
}

class TomlConformance : public ::testing::Test {
 protected:
  // Both a fatal failure and a skip in `SetUp` keep the test body from running, so the tests can
  // take the suite folder as present.
  void SetUp() override {
    if (std::filesystem::is_directory(kSuite)) return;
    const char* ci = std::getenv("CI");
    if (ci && std::string_view(ci) == "true") {
      FAIL() << "the TOML conformance suite is missing: " << kSuite;
    }
    GTEST_SKIP() << "no conformance data at " << kSuite << " (the toml-test suite beside the clone)";
  }
};

TEST_F(TomlConformance, ValidFilesDecodeToTheirValuesAndPrintBackUnchanged) {
  auto files = listed("valid/");
  // A list that could not be read comes back empty, and the loop below would then pass without
  // checking anything.
  ASSERT_GT(files.size(), 100u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string text = read_file(kSuite + "/tests/" + file);
    auto doc = parse_toml(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().message << " at " << doc.error().offset;
    // Takes off the five characters of ".toml"; the expected values lie next to the source file
    // under the same name.
    std::string json_file = kSuite + "/tests/" + file.substr(0, file.size() - 5) + ".json";
    auto want = json::parse_json_strict(read_file(json_file));
    ASSERT_TRUE(want.has_value()) << json_file;
    std::string where;
    EXPECT_TRUE(same_meaning(to_tagged_json(doc->root()), want->value, where)) << where;
    // A byte order mark at the start is not printed back, so its three bytes are left out of the
    // expected text.
    std::string expected = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
    EXPECT_EQ(doc->print(), expected);
  }
}

// Every root key of every valid file: removing it, or setting it to a new value or table, leaves a text the
// reader accepts, with that one key changed and every other key's meaning kept.
TEST_F(TomlConformance, EditsOfEveryRootKeyKeepTheRestAndStayValid) {
  const std::vector<std::pair<const char*, std::function<void(Document&, std::string_view)>>> edits = {
      {"remove", [](Document& d, std::string_view k) { d.remove(d.root(), k); }},
      {"set value", [](Document& d, std::string_view k) { d.set(d.root(), k, Value::string("new")); }},
      {"set table",
       [](Document& d, std::string_view k) {
         d.set(d.root(), k, Item::table({{"n", Value::integer(1)}}));
       }},
  };
  auto files = listed("valid/");
  ASSERT_GT(files.size(), 100u);
  for (const std::string& file : files) {
    std::string text = read_file(kSuite + "/tests/" + file);
    auto original = parse_toml(text);
    ASSERT_TRUE(original.has_value()) << file;
    Json before = to_tagged_json(original->root());
    for (const auto& [name, edit] : edits) {
      for (const auto& [key, value] : before.items()) {
        SCOPED_TRACE(file + ": " + name + " " + key);
        // An edit changes the document, so each key and edit starts from a fresh parse. The result
        // is used unchecked because the same text parsed above.
        auto doc = parse_toml(text);
        edit(*doc, key);
        std::string printed = doc->print();
        auto again = parse_toml(printed);
        ASSERT_TRUE(again.has_value()) << again.error().message << "\n" << printed;
        Json after = to_tagged_json(again->root());
        Json want = before;
        // Compared as a view, since comparing the two `const char*` directly would compare
        // addresses.
        if (std::string_view(name) == "remove") {
          want.erase(key);
        } else {
          // First stores the whole edited document under the key, then narrows it to that key's
          // own value. The expectation thus comes from the document in memory, and the comparison
          // shows that the printed text says the same.
          want[key] = to_tagged_json(doc->root());
          want[key] = want[key][key];
        }
        std::string where;
        EXPECT_TRUE(same_meaning(after, want, where)) << where << "\n" << printed;
      }
    }
  }
}

TEST_F(TomlConformance, InvalidFilesAreRefused) {
  auto files = listed("invalid/");
  ASSERT_GT(files.size(), 100u);
  for (const std::string& file : files) {
    std::string text = read_file(kSuite + "/tests/" + file);
    // Only the refusal counts here; the message and position are not compared.
    EXPECT_FALSE(parse_toml(text).has_value()) << file;
  }
}

}  // namespace
}  // namespace quillmark::formats::toml
