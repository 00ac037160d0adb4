// The program's real window on a virtual display, driven end to end the way a person would: keys and
// pointer clicks sent through the X server (xdotool), a fake station on loopback, and the outcome read
// from the screen and from the files the import writes. The page cannot be queried from here, so every
// wait looks at the window's pixels: the stepper's filled circle says which step is shown, and the
// primary button's colour says whether it is enabled.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/json/json_reader.h"
#include "support/display_for_tests.h"
#include "support/fake_station.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using quillmark::Json;
using quillmark::testing::ChildProcess;
using quillmark::testing::FakeStation;
using quillmark::testing::run_process;
using quillmark::testing::StationReply;
using quillmark::testing::TempDir;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWindowWidth = 740;
constexpr int kWindowHeight = 800;

// The program in the background, in its own home, its output going to files there.
class Program {
 public:
  explicit Program(const TempDir& home)
      : home_(home),
        process_({QM_QUILLMARK_PATH}, environment_in(home.path()),
                 ChildProcess::Options{.out_file = home.path() / "program.out",
                                       .err_file = home.path() / "program.err"}) {
    process_.send_and_close("");
  }

  bool started() const { return process_.started(); }

  // Asks the program to end; its exit code, or nothing when it did not end in time (it is then killed).
  std::optional<int> end(std::chrono::seconds limit) { return process_.stop(SIGTERM, limit); }

  std::string error_output() const { return home_.read("program.err"); }

 private:
  static std::vector<std::string> environment_in(const fs::path& home) {
    std::map<std::string, std::string> env;
    for (const char* name : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "LOCALAPPDATA", "APPDATA"}) {
      env[name] = quillmark::testing::kUnset;
    }
    env["HOME"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
    env["XDG_DATA_HOME"] = (home / ".local/share").string();
    env["XDG_CACHE_HOME"] = (home / ".cache").string();
    return quillmark::testing::environment_with(env);
  }

  const TempDir& home_;
  ChildProcess process_;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int pixels = 0;  // how many of the box's pixels matched
  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
};

struct Rgb {
  int r, g, b;
};

// The page's accent colour, which fills the current step's circle and the enabled primary button.
constexpr Rgb kAccent{0x69, 0x58, 0xc9};
// The pale accent behind a chosen option.
constexpr Rgb kSoft{0xf0, 0xed, 0xfb};
// The pale red behind an error notice.
constexpr Rgb kDangerSoft{0xff, 0xf0, 0xeb};

// One capture of the window, as 8-bit RGB rows.
class Frame {
 public:
  int width = 0, height = 0;
  std::string rgb;

  bool matches(int x, int y, Rgb c, int tolerance) const {
    const auto at = (static_cast<std::size_t>(y) * width + x) * 3;
    auto near = [&](int have, int want) { return std::abs(have - want) <= tolerance; };
    return near(static_cast<unsigned char>(rgb[at]), c.r) &&
           near(static_cast<unsigned char>(rgb[at + 1]), c.g) &&
           near(static_cast<unsigned char>(rgb[at + 2]), c.b);
  }

  // The connected areas of this colour inside `within`, largest first.
  std::vector<Box> areas(Rgb c, Box within, int tolerance = 14) const {
    const int x0 = std::max(0, within.x), y0 = std::max(0, within.y);
    const int x1 = std::min(width, within.x + within.width), y1 = std::min(height, within.y + within.height);
    std::vector<char> seen(static_cast<std::size_t>(width) * height, 0);
    std::vector<Box> found;
    std::vector<std::pair<int, int>> stack;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (seen[y * width + x] || !matches(x, y, c, tolerance)) continue;
        int left = x, right = x, top = y, bottom = y, count = 0;
        stack.assign(1, {x, y});
        seen[y * width + x] = 1;
        while (!stack.empty()) {
          const auto [px, py] = stack.back();
          stack.pop_back();
          ++count;
          left = std::min(left, px), right = std::max(right, px);
          top = std::min(top, py), bottom = std::max(bottom, py);
          for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const int nx = px + dx, ny = py + dy;
            if (nx < x0 || ny < y0 || nx >= x1 || ny >= y1 || seen[ny * width + nx]) continue;
            if (!matches(nx, ny, c, tolerance)) continue;
            seen[ny * width + nx] = 1;
            stack.push_back({nx, ny});
          }
        }
        found.push_back({left, top, right - left + 1, bottom - top + 1, count});
      }
    }
    std::sort(found.begin(), found.end(), [](const Box& a, const Box& b) { return a.pixels > b.pixels; });
    return found;
  }

  // The step whose circle in the stepper is filled (0 to 3), or nothing (the result screen, a dialog's
  // backdrop, or a page not drawn yet).
  std::optional<int> current_step() const {
    for (const Box& disc : areas(kAccent, {0, 90, width, 180})) {
      if (disc.width >= 16 && disc.width <= 30 && disc.height >= 16 && disc.height <= 30 &&
          disc.pixels > 150) {
        return std::min(3, disc.centre_x() / (width / 4));
      }
    }
    return std::nullopt;
  }

  // How many of the stepper's circles show their step as done (the soft fill with a tick).
  int done_steps() const {
    int done = 0;
    for (const Box& disc : areas(kSoft, {0, 90, width, 180}, 3)) {
      done +=
          disc.width >= 16 && disc.width <= 30 && disc.height >= 16 && disc.height <= 30 && disc.pixels > 150;
    }
    return done;
  }

  // The primary action button in the card's bottom row, when it is enabled: a solid area of the accent.
  std::optional<Box> primary_button() const {
    std::optional<Box> lowest;
    for (const Box& area : areas(kAccent, {0, height / 2, width, height / 2})) {
      if (area.width < 60 || area.height < 30 || area.pixels < area.width * area.height / 2) continue;
      if (!lowest || area.y > lowest->y) lowest = area;
    }
    return lowest;
  }

  // The chosen cards and rows (a selected option is filled with the soft accent), top to bottom.
  std::vector<Box> chosen_options() const {
    std::vector<Box> found;
    for (const Box& area : areas(kSoft, {0, 150, width, height - 300}, 3)) {
      if (area.width > 150 && area.height > 25 && area.pixels > area.width * area.height / 2)
        found.push_back(area);
    }
    std::sort(found.begin(), found.end(), [](const Box& a, const Box& b) { return a.y < b.y; });
    return found;
  }

  bool shows_error_notice() const {
    for (const Box& area : areas(kDangerSoft, {0, 0, width, height}, 3)) {
      if (area.width > 200 && area.height > 25) return true;
    }
    return false;
  }
};

// Runs one X client; its standard output.
std::string x_tool(const std::vector<std::string>& argv) {
  auto result = run_process(argv);
  EXPECT_EQ(result.exit_code, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << result.err;
  return result.out;
}

// The window on the display, found by its title and size, and the hands that work it.
class Window {
 public:
  // Waits for the program's top-level window of the page's size.
  bool find(std::chrono::seconds limit) {
    std::map<std::string, std::pair<int, int>> seen;  // each fitting window's place at the last look
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;
         std::this_thread::sleep_for(300ms)) {
      auto ids = run_process({QM_XDOTOOL_PATH, "search", "--onlyvisible", "--name", "^quillmark$"});
      std::istringstream lines(ids.out);
      for (std::string id; std::getline(lines, id);) {
        auto shell = run_process({QM_XDOTOOL_PATH, "getwindowgeometry", "--shell", id});
        std::map<std::string, int> values;
        std::istringstream fields(shell.out);
        for (std::string field; std::getline(fields, field);) {
          const auto eq = field.find('=');
          if (eq != std::string::npos) values[field.substr(0, eq)] = std::atoi(field.c_str() + eq + 1);
        }
        // The window may be mapped at one place and then moved to the middle of the screen: its place
        // counts once two looks in a row agree.
        if (values["WIDTH"] == kWindowWidth && values["HEIGHT"] == kWindowHeight) {
          const std::pair place{values["X"], values["Y"]};
          if (seen.contains(id) && seen[id] == place) {
            id_ = id;
            std::tie(x_, y_) = place;
            return true;
          }
          seen[id] = place;
        }
      }
    }
    return false;
  }

  // A fresh capture of the window; kept as `name`.png among the test artifacts when a name is given.
  Frame capture(const std::string& name = "") const {
    const fs::path file = name.empty() ? scratch_ / "frame.png" : artifacts() / (name + ".png");
    x_tool({"/usr/bin/import", "-window", "root", "-crop",
            std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight) + "+" + std::to_string(x_) +
                "+" + std::to_string(y_),
            "+repage", file.string()});
    Frame frame;
    frame.rgb = run_process({"/usr/bin/convert", file.string(), "-depth", "8", "rgb:-"}).out;
    if (frame.rgb.size() == static_cast<std::size_t>(kWindowWidth) * kWindowHeight * 3) {
      frame.width = kWindowWidth;
      frame.height = kWindowHeight;
    } else {
      frame.rgb.clear();
    }
    return frame;
  }

  // Captures until `holds` is true of a frame (returned) or the time is up (then the last frame is kept
  // as `name`-timeout.png and nothing is returned).
  std::optional<Frame> wait_until(const std::string& name, const std::function<bool(const Frame&)>& holds,
                                  std::chrono::seconds limit = 90s) const {
    Frame frame;
    for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;
         std::this_thread::sleep_for(250ms)) {
      frame = capture();
      if (frame.width > 0 && holds(frame)) return frame;
    }
    capture(name + "-timeout");
    return std::nullopt;
  }

  // Waits until two captures in a row agree but for a text caret, so that what is kept shows the page at
  // rest.
  void keep_settled(const std::string& name) const {
    std::string last;
    for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline;
         std::this_thread::sleep_for(300ms)) {
      Frame frame = capture();
      if (!frame.rgb.empty() && frame.rgb.size() == last.size()) {
        int changed = 0;
        for (std::size_t i = 0; i < last.size(); i += 3) changed += last.compare(i, 3, frame.rgb, i, 3) != 0;
        if (changed <= 64) break;
      }
      last = std::move(frame.rgb);
    }
    capture(name);
  }

  // Keys go to the window that has the input focus; the page's own focus order does the rest.
  void keys(const std::vector<std::string>& names) const {
    focus();
    std::vector<std::string> argv{QM_XDOTOOL_PATH, "key", "--delay", "400"};
    argv.insert(argv.end(), names.begin(), names.end());
    x_tool(argv);
  }
  void type(const std::string& text) const {
    focus();
    x_tool({QM_XDOTOOL_PATH, "type", "--delay", "40", text});
  }
  // A real pointer click at a point of the window, then the pointer moves off the page's controls.
  void click(int x, int y) const {
    x_tool({QM_XDOTOOL_PATH, "mousemove", "--sync", std::to_string(x_ + x), std::to_string(y_ + y), "click",
            "1"});
    x_tool({QM_XDOTOOL_PATH, "mousemove", std::to_string(x_ + kWindowWidth - 4), std::to_string(y_ + 4)});
  }

  // Turns the pointer's wheel down over the page's left margin, where no inner list scrolls instead.
  void scroll_down() const {
    x_tool({QM_XDOTOOL_PATH, "mousemove", "--sync", std::to_string(x_ + 8),
            std::to_string(y_ + kWindowHeight / 2), "click", "--repeat", "3", "--delay", "80", "5"});
  }

  static fs::path artifacts() { return fs::path(QM_BINARY_DIR) / "test-artifacts" / "window-e2e"; }
  void set_scratch(const fs::path& folder) { scratch_ = folder; }

 private:
  void focus() const { x_tool({QM_XDOTOOL_PATH, "windowfocus", "--sync", id_}); }

  std::string id_;
  int x_ = 0, y_ = 0;
  fs::path scratch_ = fs::temp_directory_path();
};

constexpr const char* kModels =
    R"({"object":"list","data":[{"id":"claude-sonnet-4-5","display_name":"Claude Sonnet 4.5"},)"
    R"({"id":"gpt-5-codex","display_name":"GPT-5 Codex"}]})";
constexpr const char* kRoute = R"({"object":"harbelon.connect_capabilities","schema_version":1,)"
                               R"("models":{"claude-sonnet-4-5":{"messages":{"status":"supported"}}}})";
constexpr const char* kChosenModel = "claude-sonnet-4-5";
constexpr const char* kKey = "sk-window-e2e-7f3a";

// The test's own virtual display, for the whole run.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new quillmark::testing::DisplayForTests);

class WindowDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the virtual display did not start";
    fs::create_directories(Window::artifacts());
    window_.set_scratch(home_.path());
    station_.on("/v1/models", {StationReply::json(200, kModels)});
    station_.on("/v1/conduix/connect", {StationReply::json(200, kRoute)});
  }

  // Station (a custom one, through the station dialog) → the Claude Code terminal entry → key → fetch
  // → tick the one model → the preview lets the import go. Leaves the import button's place in `import`.
  void drive_to_preview(Program& program, Box& import) {
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(window_.find(60s)) << program.error_output();
    // The page is drawn once its stepper shows the first step; focus then rests on the step's title.
    ASSERT_TRUE(window_.wait_until(
        "01-start", [](const Frame& f) { return f.current_step() == 0; }, 120s))
        << program.error_output();
    window_.keep_settled("01-station-step");

    // Title → the chosen station's radio → "add another station", opened with Enter.
    window_.keys({"Tab", "Tab", "Return"});
    ASSERT_TRUE(window_.wait_until(
        "02-dialog", [](const Frame& f) { return !f.current_step(); }, 30s))
        << "the station dialog did not open";
    window_.type("Fake Station");
    window_.keys({"Tab"});
    window_.type(station_.base_url());
    window_.keep_settled("02-station-dialog");
    window_.keys({"Return"});
    auto chosen = window_.wait_until(
        "03-saved", [](const Frame& f) { return f.current_step() == 0; }, 30s);
    ASSERT_TRUE(chosen) << "the station dialog did not close on saving";
    EXPECT_FALSE(chosen->shows_error_notice());
    window_.keep_settled("03-station-chosen");

    // "Next" with the pointer, on the button found by its colour.
    auto next = chosen->primary_button();
    ASSERT_TRUE(next) << "no enabled primary button on the station step";
    window_.click(next->centre_x(), next->centre_y());
    ASSERT_TRUE(window_.wait_until(
        "04-client", [](const Frame& f) { return f.current_step() == 1; }, 30s));
    window_.keep_settled("04-client-step");

    // The chosen product card and entry row are filled with the soft accent. The Claude card is the right one
    // of the two product cards, level with the chosen Codex card; a click chooses its desktop entry, and
    // the arrow key moves the entry's radio group on to the next row, the terminal entry.
    auto codex = window_.wait_until(
        "05-cards", [](const Frame& f) { return f.chosen_options().size() >= 2; }, 60s);
    ASSERT_TRUE(codex) << "no chosen product card and entry on the client step";
    const Box codex_card = codex->chosen_options()[0];
    ASSERT_LT(codex_card.centre_x(), kWindowWidth / 2);
    window_.click(kWindowWidth - codex_card.centre_x(), codex_card.centre_y());
    auto claude = window_.wait_until("05-claude", [&](const Frame& f) {
      auto outlines = f.chosen_options();
      return outlines.size() >= 2 && outlines[0].centre_x() > kWindowWidth / 2;
    });
    ASSERT_TRUE(claude) << "the click did not choose the Claude card";
    window_.keep_settled("05-claude-desktop-entry");
    const Box desktop_row = claude->chosen_options()[1];
    window_.keys({"Tab", "Down"});
    auto terminal = window_.wait_until("05-terminal", [&](const Frame& f) {
      auto outlines = f.chosen_options();
      return outlines.size() >= 2 && outlines[1].y > desktop_row.y + desktop_row.height / 2;
    });
    ASSERT_TRUE(terminal) << "the arrow key did not move to the terminal entry";
    EXPECT_LT(terminal->chosen_options()[1].y, desktop_row.y + desktop_row.height * 2)
        << "moved past one row";
    window_.keep_settled("05-claude-terminal-entry");
    auto client = window_.capture();
    auto to_key = client.primary_button();
    ASSERT_TRUE(to_key) << "no enabled primary button on the client step";
    window_.click(to_key->centre_x(), to_key->centre_y());
    ASSERT_TRUE(window_.wait_until(
        "06-key", [](const Frame& f) { return f.current_step() == 2; }, 30s));

    // Title → the key field; Enter submits the key form, which fetches the models.
    window_.keys({"Tab"});
    window_.type(kKey);
    window_.keep_settled("06-key-step");
    window_.keys({"Return"});
    auto models = window_.wait_until(
        "07-models", [](const Frame& f) { return f.current_step() == 3 || f.shows_error_notice(); }, 90s);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->current_step(), 3) << "fetching the models failed on screen";
    window_.keep_settled("07-model-step");

    // The discovery reached the fake station with the key typed in the window.
    bool key_sent = false;
    for (const auto& request : station_.requests()) {
      if (request.path != "/v1/models") continue;
      for (const auto& [name, value] : request.headers)
        key_sent = key_sent || value.find(kKey) != std::string::npos;
    }
    EXPECT_TRUE(key_sent) << "the station saw no model request carrying the key";

    // Title → search → select all → the first tickable model, ticked with Space.
    ASSERT_FALSE(models->primary_button()) << "import is enabled before any model is ticked";
    window_.keys({"Tab", "Tab", "Tab", "space"});
    // The preview makes the page taller than the window: the wheel brings the card's bottom row into
    // view, where the import button comes alive once the preview answered.
    window_.keep_settled("08-ticked");
    auto previewed = window_.wait_until(
        "08-preview",
        [&](const Frame& f) {
          if (f.primary_button() || f.shows_error_notice()) return true;
          window_.scroll_down();
          return false;
        },
        90s);
    ASSERT_TRUE(previewed) << "the import button never became enabled";
    ASSERT_FALSE(previewed->shows_error_notice());
    window_.keep_settled("09-preview");
    auto settled = window_.capture();
    auto button = settled.primary_button();
    ASSERT_TRUE(button);
    import = *button;
  }

  TempDir home_;
  FakeStation station_;
  Window window_;
};

TEST_F(WindowDrive, KeysAndClicksImportTheClaudeTerminalEntry) {
  Program program(home_);
  Box import;
  drive_to_preview(program, import);
  if (HasFatalFailure()) return;
  window_.click(import.centre_x(), import.centre_y());

  // The result screen opens at the top, with every step of the stepper shown as done.
  const fs::path settings = home_.path() / ".claude/settings.json";
  auto done = window_.wait_until(
      "10-result", [&](const Frame& f) { return f.done_steps() == 4 || f.shows_error_notice(); }, 90s);
  ASSERT_TRUE(done) << "no result screen";
  if (done->shows_error_notice()) window_.keep_settled("10-import-failed");
  ASSERT_FALSE(done->shows_error_notice()) << "the import failed on screen";
  window_.keep_settled("10-result-screen");

  auto parsed = quillmark::formats::json::parse_json_strict(home_.read(settings));
  ASSERT_TRUE(parsed) << settings;
  const Json& written = parsed->value;
  EXPECT_EQ(written["env"]["ANTHROPIC_BASE_URL"], station_.base_url());
  EXPECT_EQ(written["model"], kChosenModel);
  EXPECT_EQ(written["env"]["ANTHROPIC_AUTH_TOKEN"], kKey);
  EXPECT_EQ(program.end(30s), 0) << program.error_output();
}

}  // namespace
