// Every screen of the wizard at the window's two reference sizes in both themes, for a person to look
// at (build/test-artifacts), each checked for sideways overflow.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { compatibility, statusOf } from "./answers.mjs";
import { assertNoOverflow, it, openPage, shot, useHost, waitForTitle } from "./harness.mjs";

const run = useHost("screens");

const warned = { compatibility: compatibility({ version: "0.47.0", warnings: ["Codex 桌面版会读取与终端版相同的 config.toml。"] }) };
const status = statusOf({ "codex-desktop": warned, codex: { ...warned, hasBackup: true } });
const models = [
  { id: "gpt-5-codex", name: "GPT-5 Codex" },
  { id: "gpt-5", name: "GPT-5" },
  { id: "gpt-5-mini", name: "gpt-5-mini" },
  { id: "o4-mini", name: "o4 mini" },
  { id: "gpt-image-1", name: "GPT Image 1" },
  { id: "deepseek-reasoner", name: "DeepSeek Reasoner" },
];
const answers = {
  app_status: { ok: status },
  discover_models: { ok: { discoveryId: "1-1", client: "codex-desktop", baseUrl: "https://relay.example.com", models, capabilities: { models: {} } } },
  preview_config: {
    ok: {
      toolSearchEnabled: false,
      toolSearchState: "unknown",
      summary: "将把 Codex 桌面版指向 Relay，默认模型 gpt-5-codex，共 2 个模型。",
      warnings: ["已有的 model_providers.openai 会保留，不会被覆盖。"],
      blocked: null,
      details: ['model = "gpt-5-codex"', 'model_provider = "quillmark"', "model_catalog_json = ~/.codex/quillmark-models.json"],
    },
  },
  import_config: {
    ok: {
      client: "codex-desktop",
      model: "gpt-5-codex",
      selectedModels: ["gpt-5-codex", "gpt-5"],
      baseUrl: "https://relay.example.com",
      changed: true,
      configPath: "/home/u/.codex/config.toml",
      nextSteps: [
        "完全退出 Codex 桌面应用，再重新打开，新建本地会话。",
        "确认当前服务为 quillmark，模型与本次选择一致；原官方登录可保留，已有会话或云端任务不会自动迁移。",
      ],
      warnings: ["已有的 model_providers.openai 会保留，不会被覆盖。"],
    },
  },
  restore_points: {
    ok: [
      { client: "claude-desktop", available: false, pending: false, createdAt: null, files: [], reviewId: null, error: null },
      { client: "codex", available: true, pending: false, createdAt: 1700000000, files: [{ label: "config.toml", path: "/x", existedBefore: true, modifiedSinceImport: true }], reviewId: "r1", error: null },
    ],
  },
};
const scripted = async (name) => answers[name] ?? { err: `unexpected ${name}` };
const station = JSON.stringify({ version: 1, selected: "custom-a", custom: [{ id: "custom-a", name: "Relay", baseUrl: "https://relay.example.com" }] });

describe("screens", () => {
  for (const viewport of [{ width: 740, height: 800 }, { width: 380, height: 620 }]) {
    for (const theme of ["light", "dark"]) {
      it(`every step at ${viewport.width}x${viewport.height} in the ${theme} theme`, async () => {
        const size = `${viewport.width}x${viewport.height}-${theme}`;
        const { page, finish } = await openPage(run.browser, run.host.origin, {
          answer: scripted,
          viewport,
          theme,
          stored: { "quillmark.stations.v1": station },
        });
        const capture = async (name) => {
          await assertNoOverflow(page, `${name} ${size}`);
          await shot(page, `step-${name}-${size}`);
        };
        await capture("1-station");
        await page.getByRole("button", { name: "下一步" }).click();
        await waitForTitle(page, "选择要导入的客户端");
        await page.locator(".compatibility-details summary").click();
        await capture("2-client");
        await page.getByRole("button", { name: "下一步" }).click();
        await waitForTitle(page, "输入你的 API 密钥");
        await page.fill("#api-key", "sk-demo-0123456789");
        await capture("3-key");
        await page.getByRole("button", { name: "获取可用模型" }).click();
        await waitForTitle(page, "选择要导入的模型");
        await page.getByLabel("导入 gpt-5-codex", { exact: true }).check();
        await page.getByLabel("导入 gpt-5", { exact: true }).check();
        await page.locator(".preview-summary").waitFor();
        await page.locator(".preview-report summary").click();
        await capture("4-models");
        await page.getByRole("button", { name: "导入 Codex 桌面版" }).click();
        await waitForTitle(page, "配置已写入，等待客户端重启");
        await page.locator(".success-content details summary").click();
        await capture("5-result");
        await page.getByRole("button", { name: "恢复原配置" }).click();
        await page.getByRole("dialog", { name: "恢复原配置" }).locator("#restore-client").waitFor();
        assert.equal(await page.inputValue("#restore-client"), "codex");
        await capture("6-restore");
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "v0.1.6 · 关于" }).click();
        await page.getByRole("dialog", { name: "quillmark" }).waitFor();
        await capture("7-about");
        await finish();
      });
    }
  }
});
