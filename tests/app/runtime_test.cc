#include "app/runtime.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>

#include "support/proc_status.h"

namespace quillmark::app {
namespace {

// AddressSanitizer reserves terabytes of shadow memory up front, so no address-space limit leaves room to
// start anything under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(Runtime, StartsAndRunsTasks) {
  auto runtime = Runtime::start(2, 2);
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  std::promise<int> done;
  (*runtime)->spawn([&] { done.set_value((*runtime)->run_blocking([] { return 7; }).get()); });
  EXPECT_EQ(done.get_future().get(), 7);
}

// A process whose address space leaves room for one thread stack at most: the pools cannot be completed,
// and the threads already started must be wound down instead of ending the process with an abort.
TEST(Runtime, RefusedThreadsGiveTheReasonInsteadOfAnAbort) {
  if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlim_t room = static_cast<rlim_t>(testing::own_status_kib("VmSize") + 12 * 1024) * 1024;
    rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    auto runtime = Runtime::start(4, 8);
    _exit(runtime.has_value() ? 2 : runtime.error().empty() ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillmark::app
