/*
 * Checks the reports of probe_client_compatibility in a temporary home, with variables, policy
 * keys and program results set by the tests. A test lays out files, sets what the probe will meet,
 * calls probe and compares the report; processes.requests() then tells which program was chosen
 * and how it was to be run. Cases in a loop share one fixture, so those that need a clean start
 * first wipe the home folder or the policy keys. The expected sentences are compared in full, and
 * warnings also in their order.
 */
#include "setup/client_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fake_home_test.h"
#include "support/temp_dir.h"

namespace quillmark::setup {
namespace {

namespace fs = std::filesystem;
using platform::CapturedRun;
using platform::PolicyHive;
using platform::PolicyValue;
using platform::PolicyValueType;

constexpr const char* kPolicyKey = "SOFTWARE\\Policies\\Claude";
// Expected for both desktop clients, whether their folder exists or not, since those reports carry
// no version.
constexpr const char* kManualVersion = "已定位配置目录；此系统上的客户端版本需手动确认。";
// Expected for both Codex clients, found or not, and after the other warnings.
constexpr const char* kCodexShared = "Codex 桌面版和终端版共用配置；导入与恢复会同时影响两者的本地会话。";
constexpr const char* kVscodeNote =
    "写入 VS Code 默认用户配置，并同步 Claude Code 模型设置。自定义 VS Code Profile、Remote SSH 和 WSL "
    "需要在对应环境配置。";
// Goes with major version 1 only: 1.0.3 gets it, 10.0.0 does not, so comparing just the first
// character would be wrong.
constexpr const char* kOldClaudeCode =
    "检测到旧版 Claude Code 1.x：可读取中转站和默认模型，但不支持所选模型菜单。请升级 Claude Code "
    "后再使用多模型选择。";
// Expected in the report's blocked field, not among its warnings.
constexpr const char* kPolicyBlocked =
    "Claude 桌面版的推理服务由组织管理，本地导入不会生效。请由管理员调整网关配置。";

// Builds the warning for a client that was not found, with its label set into the sentence. Where
// it is expected, it is the first warning.
std::string not_found(const char* label) {
  return std::string("未在常用位置检测到") + label +
         "。可以先保存配置；安装或打开支持此配置的版本后才能验证生效。";
}

class ClientProbe : public testing::FakeHomeTest {
 protected:
  // Lays out a file for the search to find. What counts is its path and mode, because the answers
  // to a run come from processes and not from this script.
  fs::path program(const std::string& relative, mode_t mode = 0755) {
    auto path = home.write(relative, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
    return path;
  }
  CompatibilityReport probe(Client client) { return probe_client_compatibility(platform, locations, client); }
  std::vector<fs::path> search_order();
};

// The folders the probe finds "claude" in, in the order it finds them: each program found is removed and
// the probe asked again, until it finds none.
std::vector<fs::path> ClientProbe::search_order() {
  std::vector<fs::path> found;
  for (;;) {
    const auto report = probe(Client::Claude);
    if (!report.installed) return found;
    // The probe has just run the program it found to ask for its version, so the newest request
    // names it.
    const fs::path program = processes.requests().back().program;
    found.push_back(program.parent_path());
    // Without the removal the next probe would find the same program and the loop would not end.
    // The files are used up this way, so a caller has to lay them out again before another search.
    fs::remove(program);
  }
}

TEST_F(ClientProbe, SearchFoldersInTheirOrder) {
  const fs::path h = home.path();
  // A relative folder that names a real one from the current directory is still never searched.
  const std::string relative_npm = fs::relative(h / "npm", fs::current_path()).string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::vector<fs::path> folders;
  };
  // The PATH of the second case splits into a, "bin", an empty entry and "b/"; the middle two are
  // skipped, and the trailing slash does not show in the folder found. An absolute npm prefix puts
  // its own bin folder in place of .npm-global/bin, while a relative or empty one leaves the
  // default standing.
  const Case cases[] = {
      {"no PATH", {}, {h / ".local/bin", h / ".npm-global/bin"}},
      {"PATH entries in order, relative and empty ones skipped, npm prefix",
       {{"PATH", (h / "a").string() + ":bin::" + (h / "b/").string()},
        {"NPM_CONFIG_PREFIX", (h / "npm").string()}},
       {h / "a", h / "b", h / ".local/bin", h / "npm/bin"}},
      {"relative npm prefix",
       {{"NPM_CONFIG_PREFIX", relative_npm}},
       {h / ".local/bin", h / ".npm-global/bin"}},
      {"empty npm prefix", {{"NPM_CONFIG_PREFIX", ""}}, {h / ".local/bin", h / ".npm-global/bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(h);
    fs::create_directories(h);
    // Every folder gets a program, also the home folder itself and its bin, which no case expects.
    // An entry wrongly resolved against the home folder would thus show up as one folder too many.
    for (const char* folder : {"a", "b", "bin", "", ".local/bin", ".npm-global/bin", "npm/bin"}) {
      program((fs::path(folder) / "claude").string());
    }
    // Replaces the whole map, so that no variable of the case before stays set.
    env.variables = c.variables;
    EXPECT_EQ(search_order(), c.folders);
  }
}

TEST_F(ClientProbe, SearchTakesTheFirstExecutableFile) {
  const fs::path h = home.path();
  const fs::path first = program("first/claude");
  const fs::path second = program("second/claude");
  // Only the execute bit is missing here, so the case that uses it turns on the mode alone.
  program("plain/claude", 0644);
  // A directory usually has execute bits as well, so a check of the mode alone would take it for a
  // program.
  fs::create_directories(h / "dir/claude");
  fs::create_symlink(second, h / "linked-claude");
  fs::create_directories(h / "link");
  fs::create_symlink(second, h / "link/claude");
  fs::create_directories(h / "dangling");
  fs::create_symlink(h / "nowhere", h / "dangling/claude");
  // A relative entry that names a real folder from the current directory is still never searched.
  const fs::path relative_first = fs::relative(h / "first", fs::current_path());
  // An absolute path would be searched like any other, and the case built on it would no longer
  // test a relative entry.
  ASSERT_TRUE(relative_first.is_relative());

  struct Case {
    const char* name;
    std::vector<fs::path> folders;  // PATH; nothing lies in the two folders searched after it
    std::optional<fs::path> found;
  };
  // The case with the link expects the link's own path: its target decides whether it can be run,
  // but does not take its place in the request.
  const Case cases[] = {
      {"earlier folder wins", {h / "first", h / "second"}, first},
      {"relative and empty entries skipped", {relative_first, "", ".", h / "second"}, second},
      {"no execute bit", {h / "plain", h / "second"}, second},
      {"a directory of that name", {h / "dir", h / "second"}, second},
      {"links are followed", {h / "link", h / "first"}, h / "link/claude"},
      {"dangling link", {h / "dangling"}, std::nullopt},
      {"missing folder", {h / "missing"}, std::nullopt},
  };
  // These cases only read the layout made above, so nothing is rebuilt between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    // Puts a colon before each entry once the string has content. A relative entry, "", "." and
    // second become "relative::.:second", where the double colon is the empty entry; an empty
    // folder in first place would vanish.
    for (const auto& folder : c.folders) path += (path.empty() ? "" : ":") + folder.string();
    env.variables = {{"PATH", path}};
    // Requests pile up over the cases, so the count before the probe is needed to see what this
    // one adds.
    const std::size_t runs = processes.requests().size();
    const auto report = probe(Client::Claude);
    EXPECT_EQ(report.installed, c.found.has_value());
    if (c.found) {
      // Exactly one run belongs to a program that was found. The ASSERT also keeps back() from
      // being called on an empty list.
      ASSERT_EQ(processes.requests().size(), runs + 1);
      EXPECT_EQ(processes.requests().back().program, *c.found);
    } else {
      // With nothing found, the probe must not try to start anything.
      EXPECT_EQ(processes.requests().size(), runs);
    }
  }
}

TEST_F(ClientProbe, VersionRunRequestAndAnswers) {
  const fs::path claude = program(".local/bin/claude");
  auto exited = [](int code, std::string output) {
    CapturedRun run;
    run.outcome = CapturedRun::Outcome::Exited;
    run.exit_code = code;
    run.output = std::move(output);
    return run;
  };
  // Output and exit code keep their defaults, since a run that did not exit by itself has no exit
  // code to give.
  auto ended = [](CapturedRun::Outcome outcome) {
    CapturedRun run;
    run.outcome = outcome;
    return run;
  };
  struct Case {
    const char* name;
    CapturedRun run;
    std::optional<std::string> version;
  };
  // "2.1.3" has 5 bytes: with 8,187 spaces it makes 8,192 and is accepted, with 8,188 it is one
  // byte over and refused, although the version stands at the very start. The byte FF cannot occur
  // in UTF-8, and it spoils the whole output even after a good version.
  const Case cases[] = {
      {"text after the version", exited(0, "2.1.14 (Claude Code)\n"), "2.1.14"},
      {"plain version", exited(0, "2.1.3"), "2.1.3"},
      {"leading v", exited(0, "v2.1.3\n"), std::nullopt},
      {"exit code 1", exited(1, "2.1.3\n"), std::nullopt},
      {"no version word", exited(0, "claude\n"), std::nullopt},
      {"exactly the limit", exited(0, "2.1.3" + std::string(8192 - 5, ' ')), "2.1.3"},
      {"past the limit", exited(0, "2.1.3" + std::string(8192 - 4, ' ')), std::nullopt},
      {"not UTF-8", exited(0, "2.1.3 \xFF\n"), std::nullopt},
      {"timed out", ended(CapturedRun::Outcome::TimedOut), std::nullopt},
      {"killed", ended(CapturedRun::Outcome::Killed), std::nullopt},
      {"failed to start", ended(CapturedRun::Outcome::FailedToStart), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    processes.answer(claude, c.run);
    const auto report = probe(Client::Claude);
    // Finding the file decides this, not the run: it holds even for the program that failed to
    // start.
    EXPECT_TRUE(report.installed);
    EXPECT_EQ(report.version, c.version);
  }
  // Taken from the last case, but the request does not depend on the answer that follows it.
  const auto request = processes.requests().back();
  EXPECT_EQ(request.program, claude);
  EXPECT_EQ(request.arguments, std::vector<std::string>{"--version"});
  // Compares the whole list, so a further variable passed to the program would fail here too.
  EXPECT_EQ(
      request.extra_environment,
      (std::vector<std::pair<std::string, std::string>>{{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}}));
  EXPECT_EQ(request.time_limit, std::chrono::milliseconds(2000));
  EXPECT_EQ(request.poll_interval, std::chrono::milliseconds(20));
  // The same size the cases above turn on. A captured run delivers up to one byte past its limit,
  // which is how the probe can tell 8,193 bytes from 8,192.
  EXPECT_EQ(request.output_limit, 8192u);
}

TEST_F(ClientProbe, ReportPerClient) {
  struct Case {
    const char* name;
    Client client;
    // Run inside the loop after the wipe; files laid out while the table is being built would be
    // deleted before the first probe.
    std::function<void()> arrange;
    // Written as installed, version, warnings and blocked, in this order.
    CompatibilityReport expected;
  };
  const auto h = home.path();
  const Case cases[] = {
      {"claude missing",
       Client::Claude,
       [] {},
       {false, std::nullopt, {not_found("Claude Code 终端版")}, std::nullopt}},
      {"claude found, version unknown",
       Client::Claude,
       [&] { program(".local/bin/claude"); },
       {true, std::nullopt, {}, std::nullopt}},
      {"claude 1.x",
       Client::Claude,
       [&] { processes.prints(program(".local/bin/claude"), "1.0.3 (Claude Code)\n"); },
       {true, "1.0.3", {kOldClaudeCode}, std::nullopt}},
      {"claude 10.0.0 is no 1.x",
       Client::Claude,
       [&] { processes.prints(program(".local/bin/claude"), "10.0.0\n"); },
       {true, "10.0.0", {}, std::nullopt}},
      {"codex missing",
       Client::Codex,
       [] {},
       {false, std::nullopt, {not_found("Codex 终端版"), kCodexShared}, std::nullopt}},
      {"codex in the npm folder",
       Client::Codex,
       [&] { processes.prints(program(".npm-global/bin/codex"), "codex-cli 0.46.0\n"); },
       {true, "0.46.0", {kCodexShared}, std::nullopt}},
      {"desktop folder missing",
       Client::ClaudeDesktop,
       [] {},
       {false, std::nullopt, {not_found("Claude 桌面版"), kManualVersion}, std::nullopt}},
      {"desktop folder present",
       Client::ClaudeDesktop,
       [&] { fs::create_directories(locations.claude_desktop_dir); },
       {true, std::nullopt, {kManualVersion}, std::nullopt}},
      {"desktop under policy",
       Client::ClaudeDesktop,
       [&] {
         // The desktop folder is missing in this case, and the report is blocked all the same: the
         // policy is looked at whether or not the client is found.
         policy.keys[{PolicyHive::CurrentUser, kPolicyKey}] = {
             {"inferenceProvider", PolicyValueType::String}};
       },
       {false, std::nullopt, {not_found("Claude 桌面版"), kManualVersion}, kPolicyBlocked}},
      {"codex desktop",
       Client::CodexDesktop,
       [&] { fs::create_directories(locations.codex_dir); },
       {true, std::nullopt, {kManualVersion, kCodexShared}, std::nullopt}},
      {"codex desktop missing",
       Client::CodexDesktop,
       [] {},
       {false, std::nullopt, {not_found("Codex 桌面版"), kManualVersion, kCodexShared}, std::nullopt}},
      {"no extension folder",
       Client::ClaudeVscode,
       [] {},
       {false, std::nullopt, {not_found("Claude Code · VS Code"), kVscodeNote}, std::nullopt}},
      {"greatest extension version",
       Client::ClaudeVscode,
       [&] {
         // By numbers 2.0.10 is greater than 2.0.9, though as text it would be smaller. The four
         // greater versions must all drop out: one is a number instead of a string, one has a
         // trailing comma that JSON forbids, one folder has a capital A and one another publisher.
         home.write(".vscode/extensions/anthropic.claude-code-2.0.9/package.json", R"({"version":"2.0.9"})");
         home.write(".vscode/extensions/anthropic.claude-code-2.0.10/package.json",
                    R"({"version":"2.0.10"})");
         home.write(".vscode/extensions/anthropic.claude-code-3.0.0/package.json", R"({"version":3})");
         home.write(".vscode/extensions/anthropic.claude-code-4.0.0/package.json", R"({"version":"4.0.0",})");
         home.write(".vscode/extensions/Anthropic.claude-code-9.0.0/package.json", R"({"version":"9.0.0"})");
         home.write(".vscode/extensions/other.claude-code-9.0.0/package.json", R"({"version":"9.0.0"})");
       },
       {true, "2.0.10", {kVscodeNote}, std::nullopt}},
      {"capital A is no Claude Code extension",
       Client::ClaudeVscode,
       [&] {
         // Alone in the folder, it does not even count as installed, unlike a folder with the
         // right name and no manifest.
         home.write(".vscode/extensions/Anthropic.claude-code-2.0.0/package.json", R"({"version":"2.0.0"})");
       },
       {false, std::nullopt, {not_found("Claude Code · VS Code"), kVscodeNote}, std::nullopt}},
      {"a manifest reached through a link is read like any other",
       Client::ClaudeVscode,
       [&] {
         // In one extension only the manifest is a link, in the other the whole folder. The
         // expected 2.1.30 is the greater by numbers, though as text 2.1.7 would be.
         const auto real = home.write("elsewhere/package.json", R"({"version":"2.1.30"})");
         fs::create_directories(h / ".vscode/extensions/anthropic.claude-code-2.1.30");
         fs::create_symlink(real, h / ".vscode/extensions/anthropic.claude-code-2.1.30/package.json");
         home.write("linked-extension/package.json", R"({"version":"2.1.7"})");
         fs::create_symlink(h / "linked-extension", h / ".vscode/extensions/anthropic.claude-code-2.1.7");
       },
       {true, "2.1.30", {kVscodeNote}, std::nullopt}},
      {"a manifest over the size limit counts as unreadable",
       Client::ClaudeVscode,
       [&] {
         // Both valid JSON, padded by spaces: one exactly at the limit, the newer one byte over it.
         const auto padded = [](std::string version, std::size_t size) {
           std::string text = R"({"version":")" + version + R"("})";
           // Pads right after the opening brace, where JSON allows spaces. The text for 2.0.10 has
           // 20 bytes, so size - 20 spaces are added; a size below the text's own length would
           // wrap around to a huge count.
           text.insert(1, size - text.size(), ' ');
           return text;
         };
         home.write(".vscode/extensions/anthropic.claude-code-2.0.10/package.json",
                    padded("2.0.10", setup::kMaxExtensionManifestBytes));
         // Were this one read, 3.0.0 would win as the greater version, so the expected 2.0.10
         // shows that the extra byte rules it out.
         home.write(".vscode/extensions/anthropic.claude-code-3.0.0/package.json",
                    padded("3.0.0", setup::kMaxExtensionManifestBytes + 1));
       },
       {true, "2.0.10", {kVscodeNote}, std::nullopt}},
      {"extension without a readable manifest",
       Client::ClaudeVscode,
       [&] {
         // The folder is enough to count as installed; without a manifest that can be read there
         // is just no version.
         fs::create_directories(h / ".vscode/extensions/anthropic.claude-code-2.0.0");
         home.write(".vscode/extensions/anthropic.claude-code-x", "a file, not a folder");
         // A manifest that is a FIFO must not hold the probe up.
         fs::create_directories(h / ".vscode/extensions/anthropic.claude-code-2.0.5");
         // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A
         // failed ASSERT leaves only this lambda, and the loop still goes on to the probe.
         ASSERT_EQ(
             ::mkfifo((h / ".vscode/extensions/anthropic.claude-code-2.0.5/package.json").c_str(), 0600), 0);
       },
       {true, std::nullopt, {kVscodeNote}, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(h);
    fs::create_directories(h);
    // A policy key is not part of the home folder, so the wipe above does not remove it.
    policy.keys.clear();
    c.arrange();
    EXPECT_EQ(probe(c.client), c.expected);
  }
}

// Seen in the Claude Desktop report: blocked with the policy's sentence, or not at all.
TEST_F(ClientProbe, PolicyHivesAndValueTypes) {
  // Returns whether the probe reports a block and checks its sentence on the way. It has to use
  // EXPECT, because ASSERT can only stand in a function that returns nothing.
  const auto blocked = [&] {
    const auto report = probe(Client::ClaudeDesktop);
    if (report.blocked) {
      EXPECT_EQ(*report.blocked, kPolicyBlocked);
    }
    return report.blocked.has_value();
  };
  const PolicyValue provider{"inferenceProvider", PolicyValueType::String};
  struct Case {
    const char* name;
    std::vector<PolicyValue> machine;  // empty: no key at all
    std::vector<PolicyValue> user;
    bool blocked;
  };
  // The machine hive comes first and decides alone as soon as it holds one usable string or DWORD,
  // whatever its name: with only somethingElse there, the user's inferenceProvider is not looked
  // at and nothing is blocked. Values of other types, or whose enumeration failed, do not count,
  // so a hive with nothing else leaves the decision to the user hive.
  const Case cases[] = {
      {"no key anywhere", {}, {}, false},
      {"user hive", {}, {provider}, true},
      {"name compared without ASCII case", {{"INFERENCEPROVIDER", PolicyValueType::Dword}}, {}, true},
      {"expandable string", {{"inferenceprovider", PolicyValueType::ExpandString}}, {}, true},
      {"machine hive with other types only lets the user hive decide",
       {{"inferenceProvider", PolicyValueType::Other}, {"x", PolicyValueType::Other}},
       {provider},
       true},
      {"machine hive with any string decides alone",
       {{"somethingElse", PolicyValueType::String}},
       {provider},
       false},
      {"machine hive with any DWORD decides alone", {{"n", PolicyValueType::Dword}}, {provider}, false},
      {"a value whose enumeration failed is skipped",
       {{"inferenceProvider", PolicyValueType::String, false}},
       {provider},
       true},
      {"other types never match", {{"inferenceProvider", PolicyValueType::Other}}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    policy.keys.clear();
    // The key is added only for a list with values, because even an empty assignment would create
    // it, and a key without values is a case of its own, checked after the loop.
    if (!c.machine.empty()) policy.keys[{PolicyHive::LocalMachine, kPolicyKey}] = c.machine;
    if (!c.user.empty()) policy.keys[{PolicyHive::CurrentUser, kPolicyKey}] = c.user;
    EXPECT_EQ(blocked(), c.blocked);
  }
  // An empty key (it opens, but holds nothing) passes the decision on.
  policy.keys.clear();
  policy.keys[{PolicyHive::LocalMachine, kPolicyKey}] = {};
  policy.keys[{PolicyHive::CurrentUser, kPolicyKey}] = {provider};
  EXPECT_TRUE(blocked());
  // Only the one key is asked for.
  policy.keys.clear();
  // The value would block under the right key, so only the different path can make the difference
  // here.
  policy.keys[{PolicyHive::LocalMachine, "SOFTWARE\\Policies\\Other"}] = {provider};
  EXPECT_FALSE(blocked());
}

}  // namespace
}  // namespace quillmark::setup
