// The program's start-up without a display: fatal texts, exit codes, and nothing written.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <sstream>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using quillmark::testing::kUnset;
using quillmark::testing::run_process;
using quillmark::testing::TempDir;

// Runs the program with HOME and every location variable under `home`, with no display at all.
quillmark::testing::ProcessResult run_without_display(const TempDir& home,
                                                      std::map<std::string, std::string> extra,
                                                      std::vector<std::string> argv = {QM_QUILLMARK_PATH}) {
  // Starts from a known environment, so that a setting on the developer's machine cannot move the
  // program's folders out of `home` or give it a display.
  std::map<std::string, std::string> env = {
      {"HOME", home.path().string()}, {"DISPLAY", kUnset},           {"WAYLAND_DISPLAY", kUnset},
      {"XDG_DATA_HOME", kUnset},      {"XDG_CONFIG_HOME", kUnset},   {"XDG_CACHE_HOME", kUnset},
      {"XDG_RUNTIME_DIR", kUnset},    {"CLAUDE_CONFIG_DIR", kUnset}, {"CODEX_HOME", kUnset},
      {"LOCALAPPDATA", kUnset},       {"APPDATA", kUnset},
  };
  // Applied last, so a case can override any default above, even HOME, which one case sets to
  // kUnset.
  for (auto& [k, v] : extra) env[k] = v;
  return run_process(argv, env);
}

// Two directory iterators are equal here only when the first is already at the end, so a single
// entry, hidden or not, makes this false. A missing folder throws instead.
bool is_empty_folder(const std::filesystem::path& path) {
  return std::filesystem::directory_iterator(path) == std::filesystem::directory_iterator();
}

// Each case gives one or more relative locations and expects one exact message. Where two are
// wrong, the text shows which is reported: LOCALAPPDATA in the third case, CODEX_HOME rather than
// APPDATA in the fourth. An empty `err` marks the case whose outcome depends on the machine.
TEST(Startup, LocationFailuresExitOneWithTheTextAndWriteNothing) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{{"CLAUDE_CONFIG_DIR", "relative"}}, "CLAUDE_CONFIG_DIR 必须是绝对路径。\n"},
      {{{"CODEX_HOME", "codex"}}, "CODEX_HOME 必须是绝对路径。\n"},
      {{{"LOCALAPPDATA", "local"}, {"APPDATA", "roaming"}}, "LOCALAPPDATA 必须是绝对路径。\n"},
      {{{"APPDATA", "./roaming"}, {"CODEX_HOME", "c"}}, "CODEX_HOME 必须是绝对路径。\n"},
      {{{"HOME", kUnset}, {"USER", kUnset}}, ""},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that a file left by one cannot fail the emptiness check of
    // the next.
    TempDir home;
    auto result = run_without_display(home, c.env);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    if (!c.err.empty()) {
      EXPECT_EQ(result.err, c.err);
    } else {
      // Without HOME the password database still knows the folder, so only the display is missing.
      EXPECT_TRUE(result.err == "无法找到用户目录，配置尚未写入。\n" ||
                  result.err.starts_with("无法启动 quillmark："))
          << result.err;
    }
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(is_empty_folder(home.path()));
  }
}

// A WebKitGTK too old for the bridge stops the start before anything else, naming the Linux package.
TEST(Startup, AWebKitTooOldForTheBridgeNamesThePackageToInstall) {
  TempDir home;
  // The probe parses the variable into 2, 38 and 6 and reports that as the loaded version; 2.38 is
  // below 2.40, whatever is really installed.
  auto result = run_without_display(home, {{"QM_PROBE_WEBKIT", "2.38.6"}}, {QM_PROBE_PATH});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(
      result.err,
      "此电脑的 WebKitGTK 4.1 版本为 2.38.6，低于所需的 2.40，暂时无法打开窗口。\n\n"
      "请用系统的软件包管理器安装或更新 WebKitGTK 4.1（Debian 和 Ubuntu 上的软件包为 libwebkit2gtk-4.1-0），"
      "然后重新打开 quillmark。连接器本身无需安装。\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(is_empty_folder(home.path()));
}

TEST(Startup, WithoutADisplayTheApplicationCannotBeBuilt) {
  // An empty CLAUDE_CONFIG_DIR counts as unset, so start-up reaches the window and fails there.
  TempDir home;
  auto result = run_without_display(home, {{"CLAUDE_CONFIG_DIR", ""}});
  EXPECT_EQ(result.exit_code, 1);
  // The text ends after the colon and a space because DISPLAY is unset and there is no display
  // name to show.
  EXPECT_EQ(result.err, "无法启动 quillmark：cannot open display: \n");
  EXPECT_TRUE(is_empty_folder(home.path()));
}

// Both cases pass --no-page, so the second has two faults at once. Its expected text names only
// the threads, which proves that the runtime is started before the page is looked at.
TEST(Startup, InternalFailuresEndWith101AndNoDialog) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {"context creation fails",
       {},
       {QM_PROBE_PATH, "--no-page"},
       "quillmark: failed to create the generated application context: the embedded page has no "
       "/index.html\n"},
      // Out of threads: no abort, and nothing after the runtime (context, window) is attempted.
      {"worker threads refused",
       {{"QM_PROBE_NO_THREADS", "1"}},
       {QM_PROBE_PATH, "--no-page"},
       "quillmark: unable to start the worker threads: Resource temporarily unavailable\n"},
  };
  for (const auto& c : cases) {
    TempDir home;
    auto result = run_without_display(home, c.env, c.argv);
    EXPECT_EQ(result.exit_code, 101) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_TRUE(is_empty_folder(home.path())) << c.name;
  }
}

// qmdev asset PATH prints: status line, Path, Content-Type, Content-Security-Policy (html only), SHA-256.
std::map<std::string, std::string> served_headers(const std::string& path) {
  auto result = run_process({QM_QMDEV_PATH, "asset", path});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  std::map<std::string, std::string> headers;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "200 OK");
  while (std::getline(lines, line)) {
    // Splits at the first ": " only, so a later one stays in the value: "Content-Type: text/css"
    // gives the key "Content-Type" and the value "text/css". Lines without a separator are
    // skipped.
    const auto colon = line.find(": ");
    if (colon != std::string::npos) headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return headers;
}

// Turns the printed SHA-256 into the base64 form that a Content-Security-Policy hash source uses.
// Each pair of digits becomes one byte, so "ff" gives 255; a pair that does not start with a hex
// digit makes std::stoi throw.
std::string hex_to_base64(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  // A SHA-256 has 32 bytes, which encode to 44 characters plus the closing NUL that the return
  // below relies on. The buffer holds the encoding of at most 45 bytes.
  unsigned char out[64];
  EVP_EncodeBlock(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return reinterpret_cast<char*>(out);
}

TEST(Startup, EmbeddedPageIsServedUnderItsPolicy) {
  auto listing = run_process({QM_QMDEV_PATH, "assets"});
  ASSERT_EQ(listing.exit_code, 0);
  std::vector<std::string> paths;
  std::istringstream lines(listing.out);
  // Reads the listing as pairs of path and size split at white space; the size is only read to
  // step over it.
  for (std::string path, size; lines >> path >> size;) paths.push_back(path);
  ASSERT_EQ(paths.size(), 4u) << listing.out;
  std::string script, style;
  for (const auto& path : paths) {
    if (path.starts_with("/assets/index-") && path.ends_with(".js")) script = path;
    if (path.starts_with("/assets/index-") && path.ends_with(".css")) style = path;
  }
  // Stops here if a name was not found: an empty path is answered with /index.html, as checked
  // below, so the hash would be taken from the wrong file.
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(style.empty());

  // No listed file is expected at /settings; the page itself must answer such a path, with its own
  // type and policy.
  auto index = served_headers("/settings");
  EXPECT_EQ(index["Path"], "/index.html");
  EXPECT_EQ(index["Content-Type"], "text/html");
  // The policy must carry the hash of the script as served, so the expected value is computed from
  // that file and stays right when a rebuild changes it.
  const std::string hash = "'sha256-" + hex_to_base64(served_headers(script)["SHA-256"]) + "'";
  EXPECT_EQ(index["Content-Security-Policy"],
            "default-src 'self'; script-src 'self' " + hash +
                "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'none'");
  EXPECT_EQ(served_headers("")["Path"], "/index.html");

  for (const auto& [path, type] : std::map<std::string, std::string>{
           {script, "text/javascript"}, {style, "text/css"}, {"/quillmark.svg", "image/svg+xml"}}) {
    auto headers = served_headers(path);
    EXPECT_EQ(headers["Path"], path);
    EXPECT_EQ(headers["Content-Type"], type);
    // Looks the key up with contains, since operator[] would add an empty entry and could not tell
    // a missing header from an empty one.
    EXPECT_FALSE(headers.contains("Content-Security-Policy")) << path;
  }
}

}  // namespace
