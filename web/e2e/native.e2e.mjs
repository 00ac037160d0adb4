// The page through the real commands: the page-host answers every call with the native dispatcher on a
// fixture home, and the fake station serves the model list. Nothing here scripts a command's answer.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe } from "node:test";
import {
  addStation,
  hostAnswer,
  it,
  makeHome,
  openPage,
  shot,
  startStation,
  useHost,
  waitForTitle,
} from "./harness.mjs";

const models = {
  object: "list",
  data: [
    { id: "gpt-5-codex", display_name: "GPT-5 Codex" },
    { id: "claude-sonnet-4-5", display_name: "Claude Sonnet 4.5" },
    { id: "claude-haiku-4-5" },
    // Codex needs a context size for every model it lists; the defaults know none for this one.
    { id: "deepseek-chat", display_name: "DeepSeek Chat", context_window: 128000 },
    { id: "text-embedding-3-small" },
  ],
};
const route = {
  object: "harbelon.connect_capabilities",
  schema_version: 1,
  models: {
    "claude-sonnet-4-5": { messages: { status: "supported" }, claude_tool_search: { status: "supported" } },
    "claude-haiku-4-5": { messages: { status: "supported" } },
    "deepseek-chat": { messages: { status: "unsupported", reason: "only chat completions" } },
  },
};

// Per entry: the product card, the entry label, the models that may be ticked and the one that may not.
const entries = [
  { id: "codex-desktop", product: "Codex", label: null, tick: ["gpt-5-codex", "deepseek-chat"], refused: "text-embedding-3-small" },
  { id: "codex", product: "Codex", label: "终端版", tick: ["deepseek-chat", "gpt-5-codex"], refused: "text-embedding-3-small" },
  { id: "claude-desktop", product: "Claude", label: null, tick: ["claude-sonnet-4-5", "claude-haiku-4-5"], refused: "gpt-5-codex" },
  { id: "claude", product: "Claude", label: "终端版", tick: ["claude-haiku-4-5", "claude-sonnet-4-5"], refused: "deepseek-chat" },
  { id: "claude-vscode", product: "Claude", label: "VS Code 扩展", tick: ["claude-sonnet-4-5", "gpt-5-codex"], refused: "deepseek-chat" },
];

const run = useHost("native", { station: { models, route } });

// A file of the user's own before the import, which the restore must give back byte for byte.
function seedFor(entry) {
  const files = {
    // Not a reasoning effort: the import drops one that the default model's catalogue entry does not list.
    "codex-desktop": [".codex/config.toml", '# mine\napproval_policy = "on-request"\n', "approval_policy"],
    codex: [".codex/config.toml", '# mine\napproval_policy = "on-request"\n', "approval_policy"],
    claude: [".claude/settings.json", '{\n  "theme": "dark"\n}\n', '"theme"'],
    "claude-vscode": [".config/Code/User/settings.json", '{\n  // mine\n  "editor.fontSize": 13,\n}\n', "editor.fontSize"],
  };
  if (!files[entry]) return null;
  const [relative, text, keep] = files[entry];
  const path = join(run.home.home, relative);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  return { path, text, keep };
}

const previewCalls = (calls) => calls.filter(([name]) => name === "preview_config");

// Station → entry → key → models, through the real discovery (from `station`, by default the file's
// own). Returns the open page.
async function reachModels(entry, key, station = run.station) {
  const opened = await openPage(run.browser, run.host.origin, { answer: hostAnswer(run.host.origin) });
  const { page, calls } = opened;
  // The start-up status came from the real app_status: nothing is installed in the fixture home.
  await page.getByRole("button", { name: "下一步" }).waitFor();
  await addStation(page, "Fake Station", station.baseUrl);
  await page.getByRole("button", { name: "下一步" }).click();
  await waitForTitle(page, "选择要导入的客户端");
  // The line follows what the real probe finds in the fixture home for the entry shown (codex-desktop).
  const status = await hostAnswer(run.host.origin)("app_status", {});
  const found = status.ok?.clients.find((c) => c.client === "codex-desktop")?.compatibility;
  const detection = !found
    ? "正在检查客户端…"
    : found.installed
      ? `已检测到 Codex 桌面版${found.version ? ` ${found.version}` : ""}`
      : "未在常用位置检测到，可先保存配置";
  assert.equal(await page.locator(".client-detection").textContent(), detection);
  await page.locator(".client-option", { hasText: entry.product }).click();
  if (entry.label) await page.locator(".edition-option", { hasText: entry.label }).click();
  assert.equal(await page.locator(".edition-option.is-selected input").getAttribute("value"), entry.id);
  await page.getByRole("button", { name: "下一步" }).click();
  await waitForTitle(page, "输入你的 API 密钥");
  await page.fill("#api-key", `  ${key}  `);
  await page.getByRole("button", { name: "获取可用模型" }).click();
  await waitForTitle(page, "选择要导入的模型");
  const discover = calls.find(([name]) => name === "discover_models");
  assert.deepEqual(discover[1], { input: { client: entry.id, baseUrl: station.baseUrl, apiKey: key } });
  return opened;
}

describe("native flow", () => {
  for (const entry of entries) {
    it(`${entry.id}: station, entry, key, models, preview, import and restore`, async () => {
      const key = `sk-test-${entry.id}`;
      const seed = seedFor(entry.id);
      const { page, calls, consoleText, finish } = await reachModels(entry, key);
      assert.equal(await page.locator(".model-count").textContent(), "5 个模型");
      const refused = page.locator(".model-row", { has: page.getByLabel(`导入 ${entry.refused}`) });
      assert.equal(await refused.locator(".model-unavailable").textContent(), "不兼容此入口");
      assert.equal(await page.getByLabel(`导入 ${entry.refused}`).isDisabled(), true);
      for (const id of entry.tick) await page.getByLabel(`导入 ${id}`).check();
      await page.getByRole("button", { name: `将 ${entry.tick[1]} 设为默认模型` }).click();
      if (entry.id.startsWith("codex")) await page.getByLabel("联网搜索").selectOption("cached");
      if (entry.id === "claude" || entry.id === "claude-vscode") {
        await page.locator(".setup-options summary").click();
        await page.getByLabel("轻量后台任务 / Haiku").selectOption(entry.tick[0]);
      }
      if (!entry.id.startsWith("codex")) await page.getByLabel("工具按需加载").selectOption("disabled");
      // One call for the settled selection, with exactly the input the page shows.
      await page.waitForFunction(() => !document.querySelector(".preview-pending"));
      const sent = previewCalls(calls).at(-1)[1].input;
      assert.deepEqual(sent.selectedModels, entry.tick);
      assert.equal(sent.defaultModel, entry.tick[1]);
      assert.match(sent.discoveryId, /^\d+-\d+$/);
      const options = {
        "codex-desktop": { claudeModels: {}, artifactMode: "preserve", webSearch: "cached" },
        codex: { claudeModels: {}, artifactMode: "preserve", webSearch: "cached" },
        "claude-desktop": { claudeModels: {}, artifactMode: "preserve", webSearch: "preserve" },
        claude: { claudeModels: { haiku: entry.tick[0] }, artifactMode: "preserve", webSearch: "preserve" },
        "claude-vscode": { claudeModels: { haiku: entry.tick[0] }, artifactMode: "preserve", webSearch: "preserve" },
      }[entry.id];
      assert.deepEqual(sent.options, options);
      assert.equal(sent.toolSearch, entry.id.startsWith("codex") ? "auto" : "disabled");

      // The key went to the native side only: nothing stored, nothing printed.
      const storage = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
      assert.equal(storage.includes(key), false);
      assert.equal(consoleText.some((line) => line.includes(key)), false);

      const failure = await page.locator(".preview-failure").count();
      assert.equal(failure, 0, "the preview answered");
      assert.ok((await page.locator(".preview-summary").textContent()).length > 0);
      const importButton = page.getByRole("button", { name: /^导入 / });
      assert.equal(await importButton.isEnabled(), true);
      await importButton.click();
      await page.locator(".success-content").or(page.locator(".feedback-area [role=alert]")).first().waitFor();
      const alert = page.locator(".feedback-area [role=alert]");
      if ((await alert.count()) > 0) assert.fail(`the import was refused: ${await alert.first().textContent()}`);
      await waitForTitle(page, "配置已写入，等待客户端重启");
      await shot(page, `native-${entry.id}-result`);
      assert.equal(await page.locator(".result-summary dd.mono").textContent(), entry.tick[1]);
      assert.deepEqual(await page.locator(".result-models span").allTextContents(), entry.tick);
      // The client's main file now names the station; the user's own settings are still in it.
      const { configPath } = calls.find(([name]) => name === "import_config")[2].ok;
      const written = readFileSync(configPath, "utf8");
      assert.ok(written.includes(run.station.baseUrl), `${configPath} names the station`);
      if (seed) assert.ok(written.includes(seed.keep), `${configPath} keeps the user's own setting`);
      // Restore from the link below the card puts every file back as it was.
      await page.locator(".below-card .text-button").click();
      const dialog = page.getByRole("dialog", { name: "恢复原配置" });
      await dialog.getByRole("button", { name: "恢复", exact: true }).click();
      await dialog.locator(".restore-complete").waitFor();
      await dialog.getByRole("button", { name: "完成" }).click();
      await waitForTitle(page, "选择中转站");
      if (seed) assert.equal(readFileSync(seed.path, "utf8"), seed.text, `${seed.path} is back`);
      else assert.equal(existsSync(configPath), false, `${configPath} is gone again`);
      assert.ok(calls.some(([name]) => name === "restore_config"));
      await finish();
    });
  }

  // Codex needs a context size for every model it lists, and neither this station nor the defaults
  // give one: the preview says so, and the import is never tried.
  for (const entry of entries.filter(({ id }) => id.startsWith("codex"))) {
    it(`${entry.id}: shows the preview's refusal of models without a context size and tries no import`, async () => {
      const elsewhere = makeHome("no-context");
      const station = await startStation(elsewhere, { models: { data: [{ id: "qwen-a" }, { id: "qwen-b" }] } });
      try {
        const { page, calls, finish } = await reachModels(entry, "sk-no-context", station);
        for (const id of ["qwen-a", "qwen-b"]) await page.getByLabel(`导入 ${id}`).check();
        await page.waitForFunction(() => !document.querySelector(".preview-pending"));
        assert.equal(await page.locator(".preview-failure").count(), 0, "the preview answered");
        const refusal = page.locator(".preview-report .blocking-note[role=alert]");
        assert.equal(await refusal.count(), 1, "the preview's refusal is shown");
        assert.match(await refusal.textContent(), /^模型 qwen-a、qwen-b 未提供上下文容量/);
        const importButton = page.getByRole("button", { name: /^导入 / });
        assert.equal(await importButton.isDisabled(), true);
        await importButton.click({ force: true });
        await new Promise((r) => setTimeout(r, 200));
        await shot(page, `native-${entry.id}-no-context`);
        assert.deepEqual(calls.map(([name]) => name).filter((name) => name === "import_config"), [], "no import was tried");
        await finish();
      } finally {
        await station.stop();
        elsewhere.remove();
      }
    });
  }

  it("keeps the discovery when going back, drops it when the key changes", async () => {
    const { page, calls, finish } = await reachModels(entries[0], "sk-keep");
    await page.getByLabel("导入 gpt-5-codex").check();
    await page.getByRole("button", { name: "上一步" }).click();
    await waitForTitle(page, "输入你的 API 密钥");
    assert.equal(await page.inputValue("#api-key"), "  sk-keep  ");
    await page.getByRole("button", { name: /4\s*选择模型/ }).click();
    await waitForTitle(page, "选择要导入的模型");
    assert.equal(await page.getByLabel("导入 gpt-5-codex").isChecked(), true);
    await page.getByRole("button", { name: "上一步" }).click();
    await page.locator("#api-key").press("End");
    await page.keyboard.type("x");
    assert.equal(await page.getByRole("button", { name: /4\s*选择模型/ }).isDisabled(), true);
    // A refused key is the native side's sentence, shown as received; the key stays as typed.
    await page.fill("#api-key", "bad key with blanks");
    await page.getByRole("button", { name: "获取可用模型" }).click();
    const alert = page.locator(".feedback-area [role=alert] span");
    await alert.waitFor();
    assert.ok((await alert.textContent()).length > 0);
    assert.equal(await page.inputValue("#api-key"), "bad key with blanks");
    assert.equal(calls.filter(([name]) => name === "discover_models").length, 2);
    await finish();
  });

  it("reports an unreachable station in the native side's words", async () => {
    const opened = await openPage(run.browser, run.host.origin, { answer: hostAnswer(run.host.origin) });
    const { page, finish } = opened;
    await addStation(page, "Nowhere", "http://127.0.0.1:9");
    await page.getByRole("button", { name: "下一步" }).click();
    await page.getByRole("button", { name: "下一步" }).click();
    await page.fill("#api-key", "sk-nowhere");
    await page.getByRole("button", { name: "获取可用模型" }).click();
    const alert = page.locator(".feedback-area [role=alert] span");
    await alert.waitFor();
    assert.notEqual(await alert.textContent(), "获取失败，请稍后重试。");
    assert.equal(await page.locator("#step-title").textContent(), "输入你的 API 密钥");
    await finish();
  });
});
