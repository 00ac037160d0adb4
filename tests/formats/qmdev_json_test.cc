/*
 * Runs the tool at `QM_QMDEV_PATH` once for each row, with a subcommand and an input text, and
 * compares its exit code and output exactly.
 */
#include <gtest/gtest.h>

#include "support/process.h"

namespace quillmark {
namespace {

TEST(QmdevJson, CheckCommands) {
  struct Case {
    const char* command;
    const char* input;
    int exit_code;
    const char* out;
  };
  // Repeated keys and a text without a value still exit with 0 and add or print a line; only a
  // refused text exits with 1, giving position and message.
  const Case cases[] = {
      {"json-check", "{\"a\": [1, 2.0]}", 0, "{\n  \"a\": [\n    1,\n    2.0\n  ]\n}\n"},
      {"json-check", "{\"a\": 1, \"a\": 2}", 0, "{\n  \"a\": 2\n}\nduplicate keys\n"},
      {"json-check", "{\n  \"a\": 1, // c\n}", 1, "line 2, column 11: key must be a string\n"},
      {"jsonc-check", "{\n  \"a\": 1, // c\n}", 0, "{\n  \"a\": 1\n}\n"},
      {"jsonc-check", "// nothing", 0, "no value\n"},
      {"jsonc-check", "{\"a\": 1 /*", 1, "line 1, column 9: EOF while parsing a comment\n"},
  };
  for (const auto& c : cases) {
    auto r = testing::run_process({QM_QMDEV_PATH, c.command}, {}, c.input);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.command << " " << c.input;
    EXPECT_EQ(r.out, c.out) << c.command << " " << c.input;
  }
}

}  // namespace
}  // namespace quillmark
