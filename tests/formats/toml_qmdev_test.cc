// qmdev toml-decode and toml-roundtrip: the answers on standard output and the exit codes.
#include <gtest/gtest.h>

#include <string>

#include "formats/json/json_reader.h"
#include "support/process.h"

namespace quillmark::formats::toml {
namespace {

using quillmark::testing::run_process;

TEST(QmdevToml, DecodePrintsTaggedJson) {
  auto result = run_process({QM_QMDEV_PATH, "toml-decode"}, {},
                            "\xEF\xBB\xBFn = 0x10\n[t]\nd = 1979-05-27 07:32:00z\n");
  ASSERT_EQ(result.exit_code, 0) << result.out;
  auto json = json::parse_json_strict(result.out);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(json->value["n"]["type"], "integer");
  EXPECT_EQ(json->value["n"]["value"], "16");
  EXPECT_EQ(json->value["t"]["d"]["type"], "datetime");
  EXPECT_EQ(json->value["t"]["d"]["value"], "1979-05-27T07:32:00Z");
}

TEST(QmdevToml, RefusalPrintsTheFaultAndExitsOne) {
  auto result = run_process({QM_QMDEV_PATH, "toml-decode"}, {}, "a = 1\n[a]\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "line 2, column 2: a table is defined twice\n");
}

// Decoding walks the tables one level per key part; a header of 100,000 parts is refused, not walked.
TEST(QmdevToml, DecodeRefusesAHeaderNestedTooDeep) {
  std::string header = "[a";
  for (int i = 1; i < 100000; ++i) header += ".a";
  auto result = run_process({QM_QMDEV_PATH, "toml-decode"}, {}, header + "]\nv = 1\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out,
            "line 1, column " + std::to_string(2 + 128 * 2) + ": keys and tables nest too deep\n");
}

TEST(QmdevToml, RoundtripPrintsTheTextBack) {
  const std::string text = "# c\r\na = [ 1,\r\n  2 ] # x\r\n[ t ]\r\n'k' = { v = \"\\u00e9\" }";
  auto result = run_process({QM_QMDEV_PATH, "toml-roundtrip"}, {}, text);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, text);
}

}  // namespace
}  // namespace quillmark::formats::toml
