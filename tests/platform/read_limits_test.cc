// Every bounded read takes up to its limit and one byte more, so that a caller can tell what went past it;
// the largest limit has no byte past it and reads everything there is.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>

#include "platform/file_system.h"
#include "platform/processes.h"
#include "support/temp_dir.h"

namespace quillmark::platform {
namespace {

constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max();

struct LimitCase {
  std::size_t limit;
  std::string read;
};

// What a bounded read of "abcd" gives.
const LimitCase kCases[] = {
    {0, "a"}, {3, "abcd"}, {4, "abcd"}, {kLargest - 1, "abcd"}, {kLargest, "abcd"},
};

TEST(ReadLimits, FileReadsTakeOneBytePastTheLimitAndTheLargestLimitTakesAll) {
  testing::TempDir folder;
  const auto path = folder.write("file", "abcd");
  FileSystem& files = FileSystem::posix();
  for (const LimitCase& c : kCases) {
    auto plain = files.read_file(path, c.limit);
    ASSERT_TRUE(plain.has_value()) << c.limit;
    EXPECT_EQ(*plain, c.read) << c.limit;
    auto through_links = files.read_file_through_links(path, c.limit);
    ASSERT_TRUE(through_links.has_value()) << c.limit;
    EXPECT_EQ(*through_links, c.read) << c.limit;
  }
}

TEST(ReadLimits, CapturedOutputTakesOneBytePastTheLimitAndTheLargestLimitTakesAll) {
  for (const LimitCase& c : kCases) {
    CaptureRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", "printf abcd"};
    request.output_limit = c.limit;
    const CapturedRun run = Processes::posix().run_captured(request);
    EXPECT_EQ(run.output, c.read) << c.limit;
  }
}

}  // namespace
}  // namespace quillmark::platform
