// Window tests, run on a virtual display of their own: the program and its probe build open the window,
// the page talks to the native side through the bridge under the policy, and each test ends the program
// it started.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/display_for_tests.h"
#include "support/json_text.h"
#include "support/loopback_socket.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using quillmark::Json;
using quillmark::testing::run_process;
using quillmark::testing::TempDir;
using Clock = std::chrono::steady_clock;

// One of the programs under test, started in the background in a temporary home with its standard output
// and error collected.
class Child {
 public:
  Child(const std::string& program, const std::filesystem::path& home,
        std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "CLAUDE_CONFIG_DIR",
                             "CODEX_HOME", "LOCALAPPDATA", "APPDATA"}) {
      env[name] = quillmark::testing::kUnset;
    }
    env["HOME"] = home.string();
    for (auto& [k, v] : extra) env[k] = v;
    process_.emplace(std::vector<std::string>{program}, quillmark::testing::environment_with(env));
    process_->send_and_close("");
  }

  // The first line of standard output that starts with `prefix`, or nothing by the deadline.
  std::optional<std::string> wait_for_line(const std::string& prefix, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
      const std::string& out = process_->out;
      for (auto at = out.find('\n', consumed_); at != std::string::npos; at = out.find('\n', consumed_)) {
        std::string line = out.substr(consumed_, at - consumed_);
        consumed_ = at + 1;
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      }
      if (!process_->pump(deadline)) return std::nullopt;
    }
  }

  // Sends SIGTERM and waits; the exit code, or -1 - signal when killed, or nothing on time-out.
  std::optional<int> terminate(std::chrono::seconds limit) { return process_->stop(SIGTERM, limit); }

  // Collects what the program prints for `period`, so that a program that writes much is never held
  // up on a full pipe while the test waits for its window.
  void drain(std::chrono::milliseconds period) {
    const auto until = Clock::now() + period;
    while (process_->pump(until)) {
    }
    std::this_thread::sleep_until(until);
  }

  bool started() const { return process_->started(); }
  const std::string& out_text() const { return process_->out; }
  const std::string& err_text() const { return process_->err; }

 private:
  std::optional<quillmark::testing::ChildProcess> process_;
  size_t consumed_ = 0;
};

struct XWindow {
  std::string id;
  std::string title;
  int width = 0, height = 0;
  int x = 0, y = 0;
};

// The top-level windows on the display whose name is `title`, as the X server knows them.
std::vector<XWindow> windows_named(const std::string& title) {
  auto tree = run_process({"/usr/bin/xwininfo", "-root", "-children"});
  std::vector<XWindow> found;
  const std::regex line("(0x[0-9a-f]+) \"([^\"]*)\": \\([^)]*\\)\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)");
  for (std::sregex_iterator it(tree.out.begin(), tree.out.end(), line), end; it != end; ++it) {
    if ((*it)[2] == title)
      found.push_back({(*it)[1], (*it)[2], std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[5]),
                       std::stoi((*it)[6])});
  }
  return found;
}

// Waits between two looks at the screen, reading what `program` prints meanwhile when there is one.
void pause_between_looks(Child* program, std::chrono::milliseconds period) {
  if (program) {
    program->drain(period);
  } else {
    std::this_thread::sleep_for(period);
  }
}

// Waits for a window named `title` of this size (0 for any width or height).
bool wait_for_window(const std::string& title, int width, int height, std::chrono::seconds limit,
                     Child* program = nullptr) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    for (const auto& w : windows_named(title)) {
      if ((width == 0 || w.width == width) && (height == 0 || w.height == height)) return true;
    }
    pause_between_looks(program, 200ms);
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

// The screenshot's pixels, 8-bit RGB, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::string rgb;

  // How many pixels of the rectangle pass `test` (r, g, b).
  int count(int x0, int y0, int w, int h, const std::function<bool(int, int, int)>& test) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y) {
      for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (y * width + x);
        n += test(p[0], p[1], p[2]) ? 1 : 0;
      }
    }
    return n;
  }
};

Pixels read_pixels(const std::filesystem::path& file) {
  Pixels pixels{1280, 1024, run_process({"/usr/bin/convert", file.string(), "-depth", "8", "rgb:-"}).out};
  EXPECT_EQ(pixels.rgb.size(), 1280u * 1024u * 3u);
  if (pixels.rgb.size() != 1280u * 1024u * 3u) pixels.width = pixels.height = 0;
  return pixels;
}

// Takes screenshots until one of them passes `shows` or the time is up; the last one stays in `file`.
bool wait_for_screen(const std::filesystem::path& file, const std::function<bool(const Pixels&)>& shows,
                     std::chrono::seconds limit, Child* program = nullptr) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    take_screenshot(file);
    if (shows(read_pixels(file))) return true;
    if (Clock::now() > deadline) return false;
    pause_between_looks(program, 500ms);
  }
}

// A TCP listener on 127.0.0.1 of the test's own that counts the connections it is offered.
class LoopbackListener {
 public:
  LoopbackListener() {
    const auto listening = quillmark::testing::listen_on_loopback();
    if (!listening) std::abort();
    fd_ = listening->fd;
    port_ = listening->port;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        close(client);
      }
    });
  }
  ~LoopbackListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Every path under `root`, relative to it.
std::vector<std::string> tree_of(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    paths.push_back(std::filesystem::relative(entry.path(), root).string());
  return paths;
}

// Where the screenshots stay after the run, to be looked at.
std::filesystem::path shots_folder() {
  const auto folder = std::filesystem::path(QM_BINARY_DIR) / "test-artifacts" / "window";
  std::filesystem::create_directories(folder);
  return folder;
}

// The tests' own virtual display, for the whole run.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new quillmark::testing::DisplayForTests);

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the virtual display did not start";
  }
};

TEST_F(Window, ProbePageTalksThroughTheBridgeUnderThePolicy) {
  TempDir home;
  const std::filesystem::path shots = shots_folder();
  LoopbackListener listener;
  Child probe(QM_PROBE_PATH, home.path(), {{"QM_PROBE_LISTENER", std::to_string(listener.port())}});
  ASSERT_TRUE(probe.started());
  auto loaded = probe.wait_for_line("LOADED ", 45s);
  ASSERT_TRUE(loaded) << probe.out_text() << probe.err_text();
  auto line = probe.wait_for_line("REPORT ", 30s);
  ASSERT_TRUE(line) << probe.out_text() << probe.err_text();
  const Json report = quillmark::testing::parse_json_text(*line);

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
  // A repeat is refused, never taken with its last value.
  EXPECT_EQ(report["repeatedField"]["resolved"],
            (Json{{"err", "invalid args `input` for command `discover_models`: duplicate field `client`"}}));
  EXPECT_EQ(report["repeatedArgs"]["resolved"], (Json{{"err", "invalid command call"}}));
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
  // The connection hints went nowhere: the web view's network leads to a proxy that refuses everything.
  EXPECT_EQ(report["hintsAimed"], true);
  EXPECT_EQ(listener.accepted(), 0);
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
  take_screenshot(shots / "probe.png");
  EXPECT_EQ(probe.terminate(20s), 0) << probe.err_text();

  // The profile is persistent: a second run finds what the first stored. A profile left readable by an
  // earlier build is made owner-only again, with all it holds.
  const std::filesystem::path profile = home.path() / ".local/share/win.quillmark.connect";
  EXPECT_TRUE(std::filesystem::is_directory(profile));
  std::filesystem::permissions(profile,
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  std::error_code ignored;  // links cannot take a mode
  for (const std::string& path : tree_of(profile)) {
    std::filesystem::permissions(
        profile / path, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
  }
  Child again(QM_PROBE_PATH, home.path());
  auto second = again.wait_for_line("REPORT ", 45s);
  ASSERT_TRUE(second) << again.err_text();
  EXPECT_EQ(quillmark::testing::parse_json_text(*second)["storedBefore"], "kept");
  EXPECT_EQ(again.terminate(20s), 0);
  struct stat st {};
  ASSERT_EQ(lstat(profile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const std::string& path : tree_of(profile)) {
    ASSERT_EQ(lstat((profile / path).c_str(), &st), 0) << path;
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 077, 0u) << path << " " << std::oct << st.st_mode;
    }
  }
}

TEST_F(Window, ProgramOpensItsWindowAndEndsOnRequest) {
  TempDir home;
  const std::filesystem::path shots = shots_folder();
  TempDir runtime;  // a desktop session's XDG_RUNTIME_DIR; without one GLib falls back to ~/.cache
  const std::filesystem::path local = home.path() / "local";
  Child program(QM_QUILLMARK_PATH, home.path(),
                {{"LOCALAPPDATA", local.string()}, {"XDG_RUNTIME_DIR", runtime.path().string()}});
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(wait_for_window("quillmark", 740, 800, 45s, &program)) << program.err_text();
  // The window carries its role and the icon list rendered from the product mark (the X server may
  // leave out the largest size, which exceeds what one property request may hold).
  std::optional<XWindow> main_window;
  for (const auto& window : windows_named("quillmark")) {
    if (window.width != 740) continue;
    main_window = window;
    auto props = run_process({"/usr/bin/xprop", "-id", window.id, "WM_WINDOW_ROLE", "_NET_WM_ICON"});
    EXPECT_NE(props.out.find("WM_WINDOW_ROLE(STRING) = \"main\""), std::string::npos)
        << window.id << " " << props.out << props.err
        << run_process({"/usr/bin/xwininfo", "-root", "-children"}).out;
    for (const char* size : {"16 x 16", "24 x 24", "32 x 32", "48 x 48", "64 x 64", "128 x 128"}) {
      EXPECT_NE(props.out.find(std::string("Icon (") + size + ")"), std::string::npos) << size;
    }
  }
  // The page rendered: its header shows the wordmark in dark ink on the light page, top left, and
  // nothing else on the page is that dark.
  // The place is read again for each screenshot: the window may be mapped at one place and moved to
  // the middle of the screen after it was first seen.
  ASSERT_TRUE(main_window);
  const auto ink = [](int r, int g, int b) { return r < 70 && g < 80 && b < 100; };
  const auto paper = [](int r, int g, int b) { return r > 235 && g > 235 && b > 235; };
  const auto page_shown = [&](const Pixels& shot) {
    for (const auto& window : windows_named("quillmark")) {
      if (window.id == main_window->id) main_window = window;
    }
    const int x = main_window->x, y = main_window->y;
    return shot.count(x + 20, y + 10, 160, 70, ink) > 200 &&
           shot.count(x + 20, y + 10, 160, 70, paper) > 5000 &&
           shot.count(x + 500, y + 10, 240, 790, ink) == 0;
  };
  // On a loaded machine WebKit may take well past half a minute to paint the first page.
  EXPECT_TRUE(wait_for_screen(shots / "program.png", page_shown, 60s, &program))
      << main_window->x << "," << main_window->y << " " << program.err_text();

  EXPECT_EQ(program.terminate(20s), 0) << program.err_text();
  EXPECT_EQ(program.out_text(), "");
  // The profile went where LOCALAPPDATA said, owner-only with all it holds, and start-up made nothing
  // else in the home folder.
  const std::filesystem::path profile = local / "win.quillmark.connect";
  EXPECT_TRUE(std::filesystem::is_directory(profile / "localstorage"));
  for (const std::string& path : tree_of(home.path())) {
    EXPECT_TRUE(path == "local" || path.starts_with("local/win.quillmark.connect")) << path;
    struct stat st {};
    ASSERT_EQ(lstat((home.path() / path).c_str(), &st), 0) << path;
    if (path != "local") {
      EXPECT_EQ(st.st_mode & 077, 0u) << path << " " << std::oct << st.st_mode;
    }
  }
}

TEST_F(Window, FatalErrorShowsADialogBeforeWritingStandardError) {
  TempDir home;
  const std::filesystem::path shots = shots_folder();
  TempDir runtime;
  Child program(QM_QUILLMARK_PATH, home.path(),
                {{"CLAUDE_CONFIG_DIR", "relative"}, {"XDG_RUNTIME_DIR", runtime.path().string()}});
  ASSERT_TRUE(program.started());
  const bool shown = wait_for_window("quillmark", 0, 0, 45s, &program);
  // The dialog shows the error icon, a red disc, beside its text.
  const auto red = [](int r, int g, int b) { return r > 170 && g < 90 && b < 90; };
  const bool drawn = shown && wait_for_screen(
                                  shots / "dialog.png",
                                  [&](const Pixels& shot) { return shot.count(0, 0, 1280, 1024, red) > 300; },
                                  20s, &program);
  const std::string windows = run_process({"/usr/bin/xwininfo", "-root", "-children"}).out;
  // While the dialog is open nothing has been written; ended by the signal, the program writes nothing.
  const std::optional<int> ended = program.terminate(10s);
  EXPECT_TRUE(shown) << windows;
  EXPECT_TRUE(drawn);
  EXPECT_EQ(ended, -1 - SIGTERM) << "the program ended before it was told to";
  EXPECT_EQ(program.err_text(), "");
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".quillmark"));
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".local/share/win.quillmark.connect"));
}

}  // namespace
