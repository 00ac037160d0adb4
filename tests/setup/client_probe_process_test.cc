// The probe against real programs: small shell scripts standing in for "claude" and "codex".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "setup/client_probe.h"
#include "support/fake_environment.h"
#include "support/fake_policy_source.h"
#include "support/process_group.h"
#include "support/temp_dir.h"

namespace quillmark::setup {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Only a hang takes this long; the slowest run ends at its two-second limit plus a poll.
constexpr auto kHangBound = 5s;

// Joins the real file system, clock and process runner with a faked environment and policy, so
// that the probe starts actual scripts while the test decides where it looks for them.
class ProbeWithPrograms : public ::testing::Test {
 protected:
  testing::TempDir home;
  testing::FakeEnvironment env;
  testing::PolicyTable policy;
  // Members are built in the order of their declaration, so env and policy have to stand before
  // the platform that is made from them.
  platform::Platform platform{platform::FileSystem::posix(), platform::Clock::system(), env,
                              platform::Processes::posix(), policy};

  // PATH names only the bin folder of the temporary home, so a claude or codex on the machine's
  // own PATH is not picked up.
  ProbeWithPrograms() { env.variables["PATH"] = (home.path() / "bin").string(); }

  // A script that records its process id (its group's id) before it does anything else.
  void install(const std::string& name, const std::string& body) {
    const auto path =
        home.write("bin/" + name, "#!/bin/sh\necho $$ > '" + pid_file().string() + "'\n" + body);
    ::chmod(path.c_str(), 0755);
  }
  fs::path pid_file() const { return home.path() / "pid"; }

  void expect_nothing_left() {
    std::ifstream in(pid_file());
    pid_t group = 0;
    ASSERT_TRUE(in >> group) << "the script did not run";
    // Killed processes vanish with a delay, so the group is polled; when the time is up the check
    // below fails instead of the test hanging.
    const auto give_up = std::chrono::steady_clock::now() + kHangBound;
    while (!testing::live_group_members(group).empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(testing::live_group_members(group).empty());
    // The script itself was reaped: it is no child of this process any more.
    EXPECT_EQ(::kill(group, 0), -1);
  }
};

TEST_F(ProbeWithPrograms, EachProgramGivesItsReport) {
  const std::string codex_shared = "Codex 桌面版和终端版共用配置；导入与恢复会同时影响两者的本地会话。";
  struct Case {
    const char* name;
    Client client;
    std::string script;
    std::optional<std::string> version;
  };
  // "2.1.3" and its newline are 6 bytes: after 8,186 spaces that makes 8,192, which is accepted,
  // and after 8,187 it makes 8,193, which is refused. In the last case read fails at the end of
  // the empty input, so its exit 3 is never reached.
  const Case cases[] = {
      {"text after the version", Client::Claude, "echo '2.1.14 (Claude Code)'\n", "2.1.14"},
      {"a leading v", Client::Claude, "echo v2.1.3\n", std::nullopt},
      {"exit code 1", Client::Claude, "echo 2.1.3\nexit 1\n", std::nullopt},
      {"the Codex way of saying it", Client::Codex, "echo 'codex-cli 0.46.0'\n", "0.46.0"},
      {"exactly 8,192 bytes", Client::Claude, "head -c 8186 /dev/zero | tr '\\0' ' '\necho 2.1.3\n", "2.1.3"},
      {"one byte more", Client::Claude, "head -c 8187 /dev/zero | tr '\\0' ' '\necho 2.1.3\n", std::nullopt},
      // The script outlives the closed pipe and still exits 0: the output's size alone refuses it.
      {"megabytes, then exit 0", Client::Codex,
       "trap '' PIPE\nhead -c 4000000 /dev/zero | tr '\\0' 7\necho ' 2.1.3'\nexit 0\n", std::nullopt},
      {"printing without end", Client::Claude, "exec yes 2.1.3\n", std::nullopt},
      {"not UTF-8", Client::Claude, "printf '2.1.3 \\377\\n'\n", std::nullopt},
      {"a grandchild holding the pipe open", Client::Claude, "sleep 30 &\necho 2.1.3\n", "2.1.3"},
      {"stdin is empty and stderr goes nowhere", Client::Claude,
       "read line && exit 3\necho noise >&2\necho 2.1.3\n", "2.1.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path() / "bin");
    // Without this, a script that never ran would pass expect_nothing_left on the id left by the
    // case before.
    fs::remove(pid_file());
    // The script is named by client_id, so the test relies on that being the file name the probe
    // searches for.
    install(std::string(client_id(c.client)), c.script);
    const auto start = std::chrono::steady_clock::now();
    const auto report = probe_client_compatibility(platform, build_locations_under(home.path()), c.client);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
    // A program that was found counts as installed even if its run fails or its output is refused;
    // only the version is then lost.
    CompatibilityReport expected{true, c.version, {}, std::nullopt};
    if (c.client == Client::Codex) expected.warnings.push_back(codex_shared);
    EXPECT_EQ(report, expected);
    expect_nothing_left();
  }
}

TEST_F(ProbeWithPrograms, ProgramThatSleepsIsKilledAfterTwoSeconds) {
  // A version is printed before the sleep, yet none is expected below: the output of a timed-out
  // run is not used.
  install("claude", "echo 2.1.3\nsleep 30\necho 2.1.4\n");
  const auto start = std::chrono::steady_clock::now();
  const auto report =
      probe_client_compatibility(platform, build_locations_under(home.path()), Client::Claude);
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  std::cout << "[ measured ] time-out run returned after " << elapsed.count() << " s\n";
  EXPECT_TRUE(report.installed);
  EXPECT_EQ(report.version, std::nullopt);
  EXPECT_GE(elapsed, 2s);
  EXPECT_LT(elapsed, kHangBound);
  expect_nothing_left();
}

TEST_F(ProbeWithPrograms, TheRunSeesTheExtraVariable) {
  // The script checks its own call and prints a version only if the variable is 1 and --version is
  // the sole argument. Otherwise it prints nothing and ends with a failure, which leaves the
  // report without a version.
  install("claude",
          "test \"$CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC\" = 1 && test \"$1\" = --version && "
          "test $# = 1 && echo 2.1.3\n");
  const auto report =
      probe_client_compatibility(platform, build_locations_under(home.path()), Client::Claude);
  EXPECT_EQ(report.version, "2.1.3");
}

}  // namespace
}  // namespace quillmark::setup
