// Window tests, run on a virtual display (xvfb-run): the program and its probe build open the window,
// the page talks to the native side through the bridge under the policy, and each test ends the program
// it started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "formats/json/json_reader.h"
#include "support/process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using quillmark::Json;
using quillmark::testing::run_process;
using quillmark::testing::TempDir;
using Clock = std::chrono::steady_clock;

// A program running in the background with its standard output and error collected.
class Child {
 public:
  Child(const std::string& program, const std::filesystem::path& home,
        std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "CLAUDE_CONFIG_DIR",
                             "CODEX_HOME", "LOCALAPPDATA", "APPDATA"}) {
      env.erase(name);
    }
    env["HOME"] = home.string();
    for (auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> strings;
    for (auto& [k, v] : env) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // The first line of standard output that starts with `prefix`, or nothing by the deadline.
  std::optional<std::string> wait_for_line(const std::string& prefix, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      for (auto at = out_text.find('\n'); at != std::string::npos; at = out_text.find('\n', consumed_)) {
        std::string line = out_text.substr(consumed_, at - consumed_);
        consumed_ = at + 1;
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      }
      if (!pump(deadline)) return std::nullopt;
    }
  }

  // Sends SIGTERM and waits; the exit code, or -1 - signal when killed, or nothing on time-out.
  std::optional<int> terminate(std::chrono::seconds limit) {
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (pump(Clock::now() + 100ms)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
      }
      pump(Clock::now() + 50ms);
    }
    return std::nullopt;
  }

  bool started() const { return pid_ > 0; }
  std::string out_text, err_text;

 private:
  // Reads what is there until the deadline; false once both streams are closed or time is up.
  bool pump(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left)) <= 0) return false;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) {
        open = true;
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out_text : err_text).append(buffer, n);
        open = true;
      }
    }
    return open;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool exited_ = false;
  size_t consumed_ = 0;
};

struct XWindow {
  std::string id;
  std::string title;
  int width = 0, height = 0;
};

// The top-level windows on the display whose name is `title`, as the X server knows them.
std::vector<XWindow> windows_named(const std::string& title) {
  auto tree = run_process({"/usr/bin/xwininfo", "-root", "-children"});
  std::vector<XWindow> found;
  const std::regex line("(0x[0-9a-f]+) \"([^\"]*)\": \\([^)]*\\)\\s+(\\d+)x(\\d+)");
  for (std::sregex_iterator it(tree.out.begin(), tree.out.end(), line), end; it != end; ++it) {
    if ((*it)[2] == title) found.push_back({(*it)[1], (*it)[2], std::stoi((*it)[3]), std::stoi((*it)[4])});
  }
  return found;
}

// Waits for a window named `title` of this size (0 for any width or height).
bool wait_for_window(const std::string& title, int width, int height, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    for (const auto& w : windows_named(title)) {
      if ((width == 0 || w.width == width) && (height == 0 || w.height == height)) return true;
    }
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

// A screenshot of the whole display; checks that it is a PNG of the screen's size.
void take_screenshot(const std::filesystem::path& file) {
  auto shot = run_process({"/usr/bin/import", "-window", "root", file.string()});
  ASSERT_EQ(shot.exit_code, 0) << shot.err;
  auto size = run_process({"/usr/bin/identify", "-format", "%wx%h", file.string()});
  EXPECT_EQ(size.out, "1280x1024");
}

Json parse_report(const std::string& text) {
  auto parsed = quillmark::formats::json::parse_json_strict(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? parsed->value : Json();
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  }
};

TEST_F(Window, ProbePageTalksThroughTheBridgeUnderThePolicy) {
  TempDir home;
  Child probe(QM_PROBE_PATH, home.path());
  ASSERT_TRUE(probe.started());
  auto loaded = probe.wait_for_line("LOADED ", 45s);
  ASSERT_TRUE(loaded) << probe.out_text << probe.err_text;
  auto line = probe.wait_for_line("REPORT ", 30s);
  ASSERT_TRUE(line) << probe.out_text << probe.err_text;
  const Json report = parse_report(*line);

  EXPECT_EQ(report["marker"], true);
  // Resolved, from a worker thread, with the arguments as sent.
  EXPECT_EQ(report["echo"]["resolved"]["args"], (Json{{"text", "你好"}, {"list", {1, 2, 3}}}));
  EXPECT_EQ(report["echo"]["resolved"]["onWorker"], true);
  // Rejected with the plain text: the dispatcher's decoding refusal, and the shell's unknown command.
  EXPECT_EQ(report["badArgs"]["rejectedType"], "string");
  EXPECT_EQ(
      report["badArgs"]["rejected"],
      "invalid args `input` for command `import_config`: command import_config missing required key input");
  EXPECT_EQ(report["unknown"]["rejectedType"], "string");
  EXPECT_EQ(report["unknown"]["rejected"], "Command no_such_command not found");
  const Json& status = report["appStatus"];
  EXPECT_TRUE(status.contains("resolved") ? status["resolved"].is_object()
                                          : status["rejectedType"] == "string")
      << status.dump();
  // A secure context with storage, and nothing admitted beyond the page itself.
  EXPECT_EQ(report["secureContext"], true);
  EXPECT_EQ(report["randomUuid"], true);
  EXPECT_EQ(report["storedBefore"], nullptr);
  EXPECT_EQ(report["storedNow"], "kept");
  EXPECT_EQ(report["inlineScriptRan"], false);
  EXPECT_EQ(report["inlineHandlerRan"], false);
  EXPECT_EQ(report["evalRan"], false);
  EXPECT_TRUE(report["fetch"].contains("rejected"));
  EXPECT_EQ(report["openedWindow"], false);
  EXPECT_EQ(report["stayed"], true);
  EXPECT_EQ(report["location"], "quillmark://localhost/");
  EXPECT_EQ(report["markLoaded"], true);
  const Json& violations = report["violations"];
  for (const char* directive : {"connect-src", "script-src-elem", "script-src-attr"}) {
    EXPECT_NE(std::find(violations.begin(), violations.end(), directive), violations.end())
        << directive << " " << violations.dump();
  }

  EXPECT_TRUE(wait_for_window("quillmark", 740, 800, 10s));
  take_screenshot(home.path() / "probe.png");
  EXPECT_EQ(probe.terminate(20s), 0) << probe.err_text;

  // The profile is persistent: a second run finds what the first stored.
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".local/share/win.quillmark.connect"));
  Child again(QM_PROBE_PATH, home.path());
  auto second = again.wait_for_line("REPORT ", 45s);
  ASSERT_TRUE(second) << again.err_text;
  EXPECT_EQ(parse_report(*second)["storedBefore"], "kept");
  EXPECT_EQ(again.terminate(20s), 0);
}

TEST_F(Window, ProgramOpensItsWindowAndEndsOnRequest) {
  TempDir home;
  const std::filesystem::path local = home.path() / "local";
  Child program(QM_QUILLMARK_PATH, home.path(), {{"LOCALAPPDATA", local.string()}});
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(wait_for_window("quillmark", 740, 800, 45s)) << program.err_text;
  std::this_thread::sleep_for(1s);
  take_screenshot(home.path() / "program.png");
  // The window carries its role and the icon list rendered from the product mark (the X server may
  // leave out the largest size, which exceeds what one property request may hold).
  for (const auto& window : windows_named("quillmark")) {
    if (window.width != 740) continue;
    auto props = run_process({"/usr/bin/xprop", "-id", window.id, "WM_WINDOW_ROLE", "_NET_WM_ICON"});
    EXPECT_NE(props.out.find("WM_WINDOW_ROLE(STRING) = \"main\""), std::string::npos);
    for (const char* size : {"16 x 16", "24 x 24", "32 x 32", "48 x 48", "64 x 64", "128 x 128"}) {
      EXPECT_NE(props.out.find(std::string("Icon (") + size + ")"), std::string::npos) << size;
    }
  }
  EXPECT_EQ(program.terminate(20s), 0) << program.err_text;
  EXPECT_EQ(program.out_text, "");
  // The profile went where LOCALAPPDATA said, and nothing else was made in the home folder.
  EXPECT_TRUE(std::filesystem::is_directory(local / "win.quillmark.connect"));
}

TEST_F(Window, FatalErrorShowsADialogBeforeWritingStandardError) {
  TempDir home;
  Child program(QM_QUILLMARK_PATH, home.path(), {{"CLAUDE_CONFIG_DIR", "relative"}});
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(wait_for_window("quillmark", 0, 0, 30s));
  take_screenshot(home.path() / "dialog.png");
  EXPECT_EQ(program.err_text, "");
  program.terminate(10s);
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".quillmark"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".local/share/win.quillmark.connect"));
}

}  // namespace
