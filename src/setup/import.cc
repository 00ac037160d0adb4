/*
 * Turns a selection plan into changed client files in one pass: settle options and locations, take
 * the write lock, run the preview again, plan the texts, then back up and commit. Each step
 * returns its error at once, and later steps work from the locations settled first. The planning
 * switch only computes new texts, so a failure before the commit leaves the client's files as they
 * were. The result pairs the plan's own values with the preview's warnings and restart advice for
 * the client.
 */
#include "setup/import.h"

#include "setup/preview.h"
#include "store/claude_settings_writer.h"
#include "store/client_file_locations.h"
#include "store/codex_writer.h"
#include "store/commit.h"
#include "store/desktop_writer.h"
#include "store/entry_kind.h"
#include "store/vscode_writer.h"
#include "store/write_lock.h"
#include "store/write_plan.h"

namespace quillmark::setup {

namespace {

// What the user does next to make the client use the new configuration.
std::vector<std::string> next_steps(Client client) {
  // Chosen by client, not by file: claude and claude-vscode share a settings file but are
  // restarted differently.
  switch (client) {
    case Client::Claude:
      return {"退出当前 Claude Code 进程，在新终端重新运行 claude。",
              "输入 /status，确认 API 地址；使用 /model 检查模型。旧版请先升级。"};
    case Client::Codex:
      return {"退出当前 Codex 进程并重新运行 codex。",
              "输入 /status，确认 quillmark 服务和所选模型。桌面版也需重启后生效。"};
    case Client::ClaudeDesktop:
      return {"从系统托盘退出 Claude，再重新打开；仅关闭窗口可能仍在后台运行。",
              "进入第三方推理模式；若显示部署方式选择器，请选第三方服务。Chat、Cowork 和本地 Code "
              "使用同一中转站。",
              "新建会话，确认模型菜单后发送测试消息。",
              "此前在 Claude 官方网页服务中的云端对话仍保持原有模式。"};
    case Client::ClaudeVscode:
      return {"在 VS Code 执行 Developer: Reload Window，再新建 Claude Code 会话。",
              "确认使用默认 VS Code Profile；工作区设置可能覆盖用户设置。"};
    case Client::CodexDesktop:
      return {
          "完全退出 Codex 桌面应用，再重新打开，新建本地会话。",
          "确认当前服务为 quillmark，模型与本次选择一致；原官方登录可保留，已有会话或云端任务不会自动迁移。"};
  }
  return {};
}

}  // namespace

Result<store::WritePlan> plan_client_files(platform::FileSystem& files, const ClientLocations& effective,
                                           const gateway::SelectionPlan& plan, bool tool_search_enabled) {
  switch (plan.client) {
    case Client::Claude:
    case Client::ClaudeVscode: {
      auto settings = store::plan_claude_settings(files, effective, plan, tool_search_enabled);
      if (!settings) return fail(settings.error());
      store::WritePlan writes{std::move(*settings)};
      // The VS Code client needs both files, with the shared Claude Code settings first. If the
      // second plan fails, the first is dropped unwritten.
      if (plan.client == Client::ClaudeVscode) {
        auto vscode = store::plan_vscode_settings(files, effective, plan, tool_search_enabled);
        if (!vscode) return fail(vscode.error());
        writes.push_back(std::move(*vscode));
      }
      return writes;
    }
    case Client::ClaudeDesktop:
      return store::plan_claude_desktop_files(files, effective, plan, tool_search_enabled);
    case Client::Codex:
    case Client::CodexDesktop:
      // The tool-search flag has no part here: the preview returns for Codex clients before it
      // decides that.
      return store::plan_codex_files(files, effective, plan);
  }
  // A client that matches no case gives an empty plan, not an error.
  return store::WritePlan{};
}

Result<ImportResult> import_client_config(const platform::Platform& platform,
                                          const ClientLocations& locations,
                                          const gateway::SelectionPlan& plan) {
  // The option rules and the locations, settled once: the preview below goes on from them.
  auto resolved = resolve_selection(platform, locations, plan);
  if (!resolved) return fail(resolved.error());
  const ClientLocations& effective = resolved->locations;
  // Refused before the lock, as the preview blocks it: nothing is to be left behind.
  if (auto refused = store::refuse_shared_entry_file(platform.files, effective, plan.client); !refused)
    return fail(refused.error());
  // Held until this function returns, whichever way.
  auto lock = store::acquire_write_lock(platform.files, effective);
  if (!lock) return fail(lock.error());

  // Runs under the lock, so another import holding it cannot slip in between these checks and the
  // commit. It also settles tool search for the writers: in automatic mode, one supported model
  // plus one without a route entry gives Unknown, hence false.
  auto preview = build_preview(platform, *resolved, plan);
  if (!preview) return fail(preview.error());
  // A blocked preview is still a successful result, so it needs its own test. A Codex config with
  // a non-blank profile, for example, stops here.
  if (preview->blocked) return fail(*preview->blocked);

  // The writers read every file anew: what the page previewed may be out of date by now.
  auto writes = plan_client_files(platform.files, effective, plan, preview->tool_search_enabled);
  if (!writes) return fail(writes.error());
  auto changed = store::backup_and_commit(platform.files, platform.clock, effective, plan.client, *writes);
  // Tests for failure, not for the value inside: an import that changed nothing passes and reports
  // false.
  if (!changed) return fail(changed.error());

  ImportResult result;
  result.client = plan.client;
  result.model = plan.default_model;
  result.selected_models = plan.selected_models;
  result.base_url = plan.base_url;
  result.changed = *changed;
  result.config_path = path_text(store::entry_file_path(effective, store::main_entry_kind(plan.client)));
  result.next_steps = next_steps(plan.client);
  result.warnings = std::move(preview->warnings);
  return result;
}

}  // namespace quillmark::setup
