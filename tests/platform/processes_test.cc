/*
 * Runs real shell scripts through Processes::run_captured and checks the outcome, exit code,
 * output and duration it reports. Scripts made by script() write their process id into a file in a
 * temporary folder, and expect_group_gone reads it back to check that the whole process group has
 * ended and its leader was reaped. So a test calls run first, and only then looks at elapsed or at
 * the group. The last test stands apart and looks at the system platform's policy source.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "support/process_group.h"
#include "support/temp_dir.h"

namespace quillmark::platform {
namespace {

using namespace std::chrono_literals;
using Outcome = CapturedRun::Outcome;

// Only a hang would take this long; the runs themselves end within their time limit and a poll.
constexpr auto kHangBound = 5s;

class ProcessesTest : public ::testing::Test {
 protected:
  // A shell script that first records its own id (its process group's id) in "pid".
  std::filesystem::path script(const std::string& name, const std::string& body) {
    // The redirection truncates the file, so a later script in the same test replaces the earlier
    // id. The quotes allow spaces in the folder's path.
    const auto path = folder.write(name, "#!/bin/sh\necho $$ > '" + pid_file().string() + "'\n" + body);
    ::chmod(path.c_str(), 0700);
    return path;
  }

  std::filesystem::path pid_file() const { return folder.path() / "pid"; }

  // Times the whole call on the steady clock, so that a change of the system time cannot upset the
  // bounds put on elapsed.
  CapturedRun run(CaptureRequest request) {
    const auto start = std::chrono::steady_clock::now();
    CapturedRun result = processes.run_captured(request);
    elapsed = std::chrono::steady_clock::now() - start;
    return result;
  }

  // The group of the last run is gone (nothing alive in it) and its leader is no child of ours any more.
  void expect_group_gone() {
    std::ifstream in(pid_file());
    pid_t group = 0;
    // A failed ASSERT leaves only this function, not the calling test. It also keeps a group of 0
    // away from waitpid, where 0 means any child in the caller's own group.
    ASSERT_TRUE(in >> group) << "the script did not record its id";
    // A killed descendant may take a moment to die on another processor; none may stay alive.
    const auto give_up = std::chrono::steady_clock::now() + kHangBound;
    while (!testing::live_group_members(group).empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(testing::live_group_members(group).empty());
    // An unreaped child would give its id here and a running one 0; -1 with ECHILD means that the
    // id is no child of this process. The errno check has to follow directly, before another call
    // can overwrite it.
    EXPECT_EQ(::waitpid(group, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  testing::TempDir folder;
  Processes& processes = Processes::posix();
  std::chrono::steady_clock::duration elapsed{};
};

// The bar in the first script shows where an argument ends: "two words" must arrive whole as $2,
// not split at its space.
TEST_F(ProcessesTest, AnExitCodeAndTheOutputComeBackWithArgumentsAndExtraVariables) {
  struct Case {
    std::string body;
    std::vector<std::string> arguments;
    int exit_code;
    std::string output;
  };
  const Case cases[] = {
      {"echo \"$1|$2\"\nexit 0\n", {"--version", "two words"}, 0, "--version|two words\n"},
      {"printf '2.1.14 (Claude Code)'\nexit 3\n", {}, 3, "2.1.14 (Claude Code)"},
      // Standard error goes nowhere and standard input is empty: cat ends at once.
      {"echo to-error >&2\ncat\necho \"$QM_EXTRA/$QM_REPLACED\"\n", {}, 0, "set/new\n"},
  };
  for (const Case& c : cases) {
    CaptureRequest request;
    request.program = script("run.sh", c.body);
    request.arguments = c.arguments;
    // QM_REPLACED is "old" in this process during the run, so "set/new" in the third case shows
    // that an extra variable wins over an inherited one.
    request.extra_environment = {{"QM_EXTRA", "set"}, {"QM_REPLACED", "new"}};
    ::setenv("QM_REPLACED", "old", 1);
    const CapturedRun result = run(request);
    ::unsetenv("QM_REPLACED");
    EXPECT_EQ(result.outcome, Outcome::Exited) << c.body;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.body;
    EXPECT_EQ(result.output, c.output) << c.body;
    expect_group_gone();
  }
}

TEST_F(ProcessesTest, TheInheritedEnvironmentIsPassedOn) {
  ::setenv("QM_INHERITED", "from-parent", 1);
  // The request adds no variables, so the value can only come from this process's own environment.
  CaptureRequest request;
  request.program = script("env.sh", "echo \"$QM_INHERITED\"\n");
  const CapturedRun result = run(request);
  ::unsetenv("QM_INHERITED");
  EXPECT_EQ(result.outcome, Outcome::Exited);
  EXPECT_EQ(result.output, "from-parent\n");
}

TEST_F(ProcessesTest, OutputStopsOneBytePastTheLimitAndAnEndlessWriterDoesNotBlock) {
  CaptureRequest request;
  request.program = script("loud.sh", "while :; do echo 0123456789; done\n");
  request.output_limit = 100;
  request.time_limit = 3s;
  const CapturedRun result = run(request);
  // Each line has 11 bytes, so the 101 bytes are nine whole lines (99 bytes) and the "01" that
  // starts the tenth.
  EXPECT_EQ(result.output.size(), 101u);
  EXPECT_EQ(result.output.substr(0, 11), "0123456789\n");
  // Once nothing reads, the writer dies of the closed pipe rather than running into the time limit.
  EXPECT_EQ(result.outcome, Outcome::Killed);
  // The time limit of 3 s lies below this bound too, so it is the Killed outcome above that rules
  // out a time-out.
  EXPECT_LT(elapsed, kHangBound);
  expect_group_gone();
}

TEST_F(ProcessesTest, RunsPastTheLimitAreKilledWithEverythingTheyStarted) {
  struct Case {
    const char* name;
    std::string body;
  };
  // With exec the sleeper is the group's leader itself; in the other two the shell waits for a
  // child. Ignored signals are inherited, so in the last case TERM, INT and HUP end neither the
  // shell nor its sleep.
  const Case cases[] = {
      {"sleeps", "echo partial\nexec sleep 30\n"},
      {"waits for a grandchild that holds the pipe", "echo partial\nsleep 30 &\nwait\n"},
      {"ignores the polite signals", "trap '' TERM INT HUP\necho partial\nsleep 30 &\nwait\n"},
  };
  for (const Case& c : cases) {
    CaptureRequest request;
    request.program = script("slow.sh", c.body);
    request.time_limit = 300ms;
    const CapturedRun result = run(request);
    EXPECT_EQ(result.outcome, Outcome::TimedOut) << c.name;
    // What was written before the time limit is kept, although the run was cut off.
    EXPECT_EQ(result.output, "partial\n") << c.name;
    EXPECT_GE(elapsed, 300ms) << c.name;
    EXPECT_LT(elapsed, kHangBound) << c.name;
    expect_group_gone();
  }
}

TEST_F(ProcessesTest, AChildThatEndsWhileAGrandchildHoldsThePipeReturnsAtOnce) {
  CaptureRequest request;
  request.program = script("leaves.sh", "sleep 30 &\necho done\nexit 0\n");
  // This limit and the 30 s sleep both lie far above kHangBound, so a run that waited for either
  // of them would fail the check on elapsed.
  request.time_limit = 20s;
  const CapturedRun result = run(request);
  EXPECT_EQ(result.outcome, Outcome::Exited);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "done\n");
  EXPECT_LT(elapsed, kHangBound);
  // The group is cleared after a normal exit too: the background sleep must not outlive the run.
  expect_group_gone();
}

TEST_F(ProcessesTest, AChildEndedByASignalIsKilled) {
  CaptureRequest request;
  // The echo has finished before the shell kills itself, so its line must still be in the output.
  request.program = script("self.sh", "echo before\nkill -KILL $$\n");
  const CapturedRun result = run(request);
  EXPECT_EQ(result.outcome, Outcome::Killed);
  EXPECT_EQ(result.output, "before\n");
  expect_group_gone();
}

TEST_F(ProcessesTest, ProgramsThatCannotStartFailToStart) {
  const auto not_executable = folder.write("plain.sh", "#!/bin/sh\necho no\n");
  ::chmod(not_executable.c_str(), 0600);
  // A missing file, a file without any execute bit, a directory and an empty path.
  for (const std::filesystem::path& program :
       {folder.path() / "missing", not_executable, folder.path(), std::filesystem::path("")}) {
    CaptureRequest request;
    request.program = program;
    const CapturedRun result = run(request);
    EXPECT_EQ(result.outcome, Outcome::FailedToStart) << program;
    EXPECT_TRUE(result.output.empty()) << program;
  }
  // For -1 waitpid fails only if this process has no children at all, so no failed start may leave
  // a zombie.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(ProcessesTest, AProgramHoldsNoPipeOfARunOnAnotherThread) {
  // The first run holds its pipe open while the second starts; the second may hold its own output only,
  // beside whatever this test process itself inherited.
  std::set<std::string> inherited;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error_code an unreadable link gives an empty path instead of an exception, and is
    // then passed over.
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("pipe:")) inherited.insert(target);
  }
  CaptureRequest holding;
  holding.program = folder.write("holding.sh", "#!/bin/sh\nsleep 1\necho held\n");
  ::chmod(holding.program.c_str(), 0700);
  // Calls run_captured directly, because run() would write elapsed from two threads at once.
  std::thread first([&] { (void)processes.run_captured(holding); });
  std::this_thread::sleep_for(200ms);
  CaptureRequest listing;
  // $$ is the shell, so the listing shows the descriptors the started program holds, not those of
  // a separate ls.
  listing.program = script("listing.sh", "ls -l /proc/$$/fd\n");
  const CapturedRun result = run(listing);
  first.join();
  EXPECT_EQ(result.outcome, Outcome::Exited);
  std::size_t pipes = 0;
  for (std::size_t at = result.output.find("pipe:"); at != std::string::npos;
       at = result.output.find("pipe:", at + 1)) {
    // Cuts out the same form that read_symlink gave: for "pipe:[77]" at 10 the bracket is at 18,
    // and 18 + 1 - 10 takes all 9 characters.
    const auto end = result.output.find(']', at);
    if (!inherited.contains(result.output.substr(at, end + 1 - at))) ++pipes;
  }
  // The one pipe is the listing's own standard output; one leaked from the first run would raise
  // the count.
  EXPECT_EQ(pipes, 1u) << result.output;
}

TEST(PolicySource, TheSystemSourceHasNoKeyInEitherHive) {
  const PolicySource& policy = Platform::system().policy;
  for (PolicyHive hive : {PolicyHive::LocalMachine, PolicyHive::CurrentUser}) {
    EXPECT_EQ(policy.values(hive, "SOFTWARE\\Policies\\Claude"), std::nullopt);
  }
}

}  // namespace
}  // namespace quillmark::platform
