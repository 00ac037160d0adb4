/*
 * Runs the qmdev program as a child process and checks what it prints and how it exits, with a
 * fake HTTPS station answering the model and route requests. The session tests feed it lines of a
 * command name and JSON arguments, and read back one `ok` or `err` line for each line that isn't
 * empty. All lines of a session work on one state, so a preview can build on the discovery made by
 * an earlier line. The `call` form runs a single command instead and prints its bare JSON.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "formats/json/json_reader.h"
#include "support/fake_station.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quillmark::app {
namespace {

using testing::FakeStation;
using testing::StationReply;

// The same two ids are the keys in kRoute and the selected models in kPreviewLine, so a change to
// one has to be made in all three.
constexpr const char* kModels =
    R"({"object":"list","data":[{"id":"claude-sonnet-4-5"},{"id":"claude-haiku-4-5"}]})";
constexpr const char* kRoute =
    R"({"object":"harbelon.connect_capabilities","schema_version":1,"models":{)"
    R"("claude-sonnet-4-5":{"messages":{"status":"supported"},"claude_tool_search":{"status":"supported"}},)"
    R"("claude-haiku-4-5":{"messages":{"status":"supported"},"claude_tool_search":{"status":"supported"}}}})";
// The id of a discovery exists only once the program has run it, so this line carries
// `$discoveryId` and the session puts in the id of the discovery it holds.
constexpr const char* kPreviewLine =
    R"(preview_config {"input":{"discoveryId":"$discoveryId","selectedModels":["claude-sonnet-4-5","claude-haiku-4-5"],)"
    R"("defaultModel":"claude-sonnet-4-5"}})";

// Splits at "\n" only and gives no extra piece for a final newline, so the size is the number of
// answers; a "\r" would stay in its line and fail the comparison.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class QmdevSession : public ::testing::Test {
 protected:
  // Under HTTPS the child must trust the station's own authority, which is why run() writes its
  // certificate to a file and passes the path along.
  QmdevSession() : station(FakeStation::Scheme::Https) {
    station.on("/v1/models", {StationReply::json(200, kModels)});
    station.on("/v1/conduix/connect", {StationReply::json(200, kRoute)});
  }

  // qmdev session in an environment of its own, so that nothing of the caller's reaches the preview.
  testing::ProcessResult run(const std::string& input) {
    const auto ca = home.write("test-ca.pem", station.authority_pem());
    // With PATH naming an empty directory and HOME a temporary one, the probe finds no client
    // program. The expected "not detected" warning depends on this.
    std::filesystem::create_directories(home.path() / "empty-bin");
    return testing::run_process(
        {"/usr/bin/env", "-i", "HOME=" + home.path().string(), "PATH=" + (home.path() / "empty-bin").string(),
         "QUILLMARK_TEST_EXTRA_CA=" + ca.string(), QM_QMDEV_PATH, "session"},
        {}, input);
  }

  std::string discover_line() const {
    return R"(discover_models {"input":{"client":"claude","apiKey":"sk-session","baseUrl":")" +
           station.base_url() + R"("}})";
  }

  testing::TempDir home;
  FakeStation station;
};

TEST_F(QmdevSession, DiscoveryThenPreviewOnOneState) {
  // Three lines go in and two answers come back: the empty one in the middle is passed over, and
  // the "\r" before the last newline does no harm.
  auto result = run(discover_line() + "\n\n" + kPreviewLine + "\r\n");
  ASSERT_EQ(result.exit_code, 0) << result.out;
  const auto lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  ASSERT_TRUE(lines[0].starts_with("ok {\"discoveryId\":\"")) << lines[0];
  const std::string settings = (home.path() / ".claude/settings.json").string();
  // The whole text is compared, so the order of the fields and warnings counts too. No opus or
  // fable model is selected, and both aliases are expected to name the default, claude-sonnet-4-5.
  EXPECT_EQ(
      lines[1],
      "ok "
      R"({"toolSearchEnabled":true,"toolSearchState":"supported","summary":"工具按需加载已开启：先搜索，再加载需要的 MCP 工具。",)"
      R"("warnings":["未在常用位置检测到Claude Code 终端版。可以先保存配置；安装或打开支持此配置的版本后才能验证生效。",)"
      R"("项目设置、组织管理策略和启动命令仍可能覆盖本机设置；重新启动客户端后可在 /context 检查实际 MCP 占用。设置了 alwaysLoad 的工具仍会提前加载。"],)"
      R"("blocked":null,"details":["轻量后台任务：claude-haiku-4-5；子代理：遵循子代理自身配置／当前会话。",)"
      R"("sonnet 别名：claude-sonnet-4-5","opus 别名：claude-sonnet-4-5","fable 别名：claude-sonnet-4-5",)"
      R"("第三方网关关闭自动模式的服务端分类检查；保留权限审批设置。","配置位置：)" +
          settings + R"("]})");
  // Neither answer may repeat the API key that discover_line() sent.
  EXPECT_EQ(result.out.find("sk-session"), std::string::npos);
}

// qmdev call app_status from a real environment: the probe finds and runs the program on PATH.
TEST_F(QmdevSession, CallAppStatusRunsTheInstalledProgram) {
  // A script stands in for the client. It needs the execute bit to be run, and only the shell's
  // built-in echo, because PATH holds nothing but this directory.
  const auto claude = home.write("bin/claude", "#!/bin/sh\necho '2.1.250 (Claude Code)'\n");
  ::chmod(claude.c_str(), 0755);
  auto result =
      testing::run_process({"/usr/bin/env", "-i", "HOME=" + home.path().string(),
                            "PATH=" + (home.path() / "bin").string(), QM_QMDEV_PATH, "call", "app_status"});
  ASSERT_EQ(result.exit_code, 0) << result.out;
  auto status = formats::json::parse_json_strict(result.out);
  ASSERT_TRUE(status.has_value()) << result.out;
  const Json& clients = status->value["clients"];
  ASSERT_EQ(clients.size(), 5u);
  EXPECT_EQ(clients[3]["client"], "claude");
  EXPECT_EQ(clients[3]["configPath"], (home.path() / ".claude/settings.json").string());
  // Of the printed "2.1.250 (Claude Code)" only the number is kept as the version.
  EXPECT_EQ(clients[3]["compatibility"].dump(),
            R"({"installed":true,"version":"2.1.250","warnings":[],"blocked":null})");
  // No codex program is in the directory: that gives a warning and a null version, but `blocked`
  // stays null because a missing program doesn't prevent saving.
  EXPECT_EQ(
      clients[1]["compatibility"].dump(),
      R"({"installed":false,"version":null,"warnings":["未在常用位置检测到Codex 终端版。可以先保存配置；)"
      R"(安装或打开支持此配置的版本后才能验证生效。","Codex 桌面版和终端版共用配置；导入与恢复会同时影响两者的本地会话。"],)"
      R"("blocked":null})");
}

TEST_F(QmdevSession, EveryLineAnswersAndAnyFailureExitsOne) {
  // The first, third and fourth lines fail, each in its own way, and the session still goes on:
  // the discovery and preview at the end succeed, yet the exit code remains 1.
  auto result = run(std::string(kPreviewLine) + "\n" + "app_status\n" + "nope {}\n" + "app_status {\n" +
                    discover_line() + "\n" + kPreviewLine + "\n");
  EXPECT_EQ(result.exit_code, 1);
  const auto lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 6u) << result.out;
  // Before any discovery the mark stays as written, and the slot is empty.
  EXPECT_EQ(lines[0], "err 请先获取可用模型。");
  ASSERT_TRUE(lines[1].starts_with("ok {\"sandbox\":false,\"clients\":[{\"client\":\"codex-desktop\""))
      << lines[1];
  // Skips the three characters of "ok " to reach the JSON.
  auto status = formats::json::parse_json_strict(lines[1].substr(3));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->value["clients"].size(), 5u);
  EXPECT_EQ(lines[2], "err Command nope not found");
  EXPECT_TRUE(lines[3].starts_with("err ARGS-JSON: ")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("ok {\"discoveryId\":")) << lines[4];
  EXPECT_TRUE(lines[5].starts_with("ok {\"toolSearchEnabled\":true,")) << lines[5];
}

}  // namespace
}  // namespace quillmark::app
