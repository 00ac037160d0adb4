// Browser tests of the built page in Debian's Chromium. Each test gets its own browser context, so
// local storage starts empty unless the test seeds it.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startServer } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(process.env.QM_WEB_DIST ?? join(here, "..", "dist"));
const artifactDir = resolve(process.env.QM_TEST_ARTIFACTS ?? join(here, "..", "test-results"));
const chromiumPath = process.env.QM_CHROMIUM ?? "/usr/bin/chromium";
const stationsKey = "quillmark.stations.v1";
const uuidId = /^custom-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let server;
let browser;

before(async () => {
  mkdirSync(artifactDir, { recursive: true });
  server = await startServer(distDir);
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    timeout: 30_000,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Fake bridges, injected before the page's own scripts. Each records the calls it receives.
const bridges = {
  rejectText: () => {
    window.__calls = [];
    window.__QUILLMARK__ = {
      invoke(name, args) {
        window.__calls.push([name, args]);
        return Promise.reject("native side says no");
      },
    };
  },
  pending: () => {
    window.__calls = [];
    window.__QUILLMARK__ = {
      invoke(name, args) {
        window.__calls.push([name, args]);
        const compatibility = { installed: true, version: "1.2.3", blocked: null, warnings: [] };
        return Promise.resolve({
          clients: [
            { client: "codex-desktop", hasBackup: true, pending: true, compatibility },
            { client: "claude", hasBackup: false, pending: false, compatibility },
          ],
        });
      },
    };
  },
};

async function openPage({ viewport = { width: 740, height: 800 }, stored = {}, bridge } = {}) {
  const context = await browser.newContext({ viewport });
  context.setDefaultTimeout(10_000);
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  });
  // Seed storage once per tab, so that a reload shows what the page itself stored.
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("__seeded")) return;
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    sessionStorage.setItem("__seeded", "1");
  }, stored);
  if (bridge) await context.addInitScript(bridges[bridge]);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  await page.goto(server.origin + "/");
  await page.locator("#step-title").waitFor();
  const finish = async () => {
    assert.deepEqual(await page.evaluate(() => window.__violations), [], "no policy violation");
    assert.deepEqual(errors, [], "no page error");
    await context.close();
  };
  return { page, context, finish };
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const activeId = (page) => page.evaluate(() => document.activeElement?.id ?? "");

describe("first load outside the desktop shell", () => {
  it("runs as a preview: no command, preview label, focus on the title, light theme stored", async () => {
    const { page, finish } = await openPage();
    assert.equal(await page.locator(".preview-label").textContent(), "界面预览 · 获取模型和导入需使用桌面版");
    assert.equal(await page.evaluate(() => "__QUILLMARK__" in window), false);
    assert.equal(await activeId(page), "step-title");
    assert.equal(await page.locator("#step-title").textContent(), "选择中转站");
    assert.equal(await page.getAttribute("html", "data-theme"), "light");
    assert.equal(await stored(page, "quillmark.theme"), "light");
    assert.equal(await stored(page, stationsKey), null);
    assert.equal(await page.locator(".station-row").count(), 1);
    assert.equal(await page.locator(".station-row.is-selected .station-name").textContent(), "quillmark默认");
    // The page fetched its own four files and nothing else.
    const fetched = [...new Set(server.requests)].filter((p) => p !== "/");
    assert.deepEqual(fetched.sort(), [...server.assets.keys()].filter((p) => p !== "/index.html").sort());

    // The next steps show their preview texts and no data of their own.
    await page.getByRole("button", { name: "下一步" }).click();
    assert.equal(await page.locator("#step-title").textContent(), "选择要导入的客户端");
    assert.equal(await activeId(page), "step-title");
    assert.equal(await page.locator(".client-detection").textContent(), "桌面应用会自动检测安装情况");
    assert.equal(await page.locator(".app-shell.client-step").count(), 1);
    await page.getByRole("button", { name: "下一步" }).click();
    assert.match(await page.locator(".step-content").textContent(), /这是界面预览，请在桌面应用中获取模型并导入。/);
    assert.equal(await page.getByRole("button", { name: "获取可用模型" }).isDisabled(), true);
    assert.equal(await page.getByRole("button", { name: /4\s*选择模型/ }).isDisabled(), true);
    await page.getByRole("button", { name: /1\s*中转站|中转站/ }).first().click();
    assert.equal(await page.locator("#step-title").textContent(), "选择中转站");
    await finish();
  });
});

describe("theme", () => {
  it("switches, recolours the page at once and persists across a reload", async () => {
    const { page, finish } = await openPage();
    await page.getByRole("button", { name: "切换深色外观" }).click();
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await stored(page, "quillmark.theme"), "dark");
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(16, 17, 21)");
    await page.reload();
    await page.locator("#step-title").waitFor();
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await page.getByRole("button", { name: "切换浅色外观" }).getAttribute("title"), "浅色外观");
    await page.getByRole("button", { name: "切换浅色外观" }).click();
    assert.equal(await stored(page, "quillmark.theme"), "light");
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(246, 247, 250)");
    await finish();
  });

  it("treats any stored value but exactly dark as light and rewrites it", async () => {
    const { page, finish } = await openPage({ stored: { "quillmark.theme": "Dark" } });
    assert.equal(await page.getAttribute("html", "data-theme"), "light");
    assert.equal(await stored(page, "quillmark.theme"), "light");
    await finish();
  });
});

describe("stations", () => {
  it("adds, edits and deletes a station, storing exactly the expected JSON", async () => {
    const { page, finish } = await openPage();
    await page.getByRole("button", { name: /添加其他中转站/ }).click();
    const dialog = page.getByRole("dialog", { name: "添加中转站" });
    await dialog.waitFor();
    assert.equal(await activeId(page), "station-name");
    await page.fill("#station-name", "  My Relay ");
    await page.fill("#station-url", "https://Relay.example.org/v1/");
    await dialog.getByRole("button", { name: "保存并选择" }).click();
    await dialog.waitFor({ state: "detached" });

    const added = JSON.parse(await stored(page, stationsKey));
    const id = added.selected;
    assert.match(id, uuidId);
    assert.equal(
      await stored(page, stationsKey),
      `{"version":1,"selected":"${id}","custom":[{"id":"${id}","name":"My Relay","baseUrl":"https://relay.example.org"}]}`,
    );
    const row = page.locator(".station-row.is-selected");
    assert.equal(await row.locator(".station-address").textContent(), "relay.example.org");

    await page.getByRole("button", { name: "编辑 My Relay" }).click();
    const edit = page.getByRole("dialog", { name: "编辑中转站" });
    assert.equal(await page.inputValue("#station-name"), "My Relay");
    assert.equal(await page.inputValue("#station-url"), "https://relay.example.org");
    assert.equal(await edit.locator(".delete-hint").textContent(), "删除仅移除列表记录，已导入的客户端配置不受影响。");
    await page.fill("#station-name", "Relay Two");
    await page.fill("#station-url", "http://localhost:8080/api/");
    await edit.getByRole("button", { name: "保存修改" }).click();
    await edit.waitFor({ state: "detached" });
    assert.equal(
      await stored(page, stationsKey),
      `{"version":1,"selected":"${id}","custom":[{"id":"${id}","name":"Relay Two","baseUrl":"http://localhost:8080/api"}]}`,
    );

    // Choosing the default station and back keeps the list and moves the selection.
    await page.locator(".station-row").first().locator(".station-option").click();
    assert.equal(JSON.parse(await stored(page, stationsKey)).selected, "quillmark");
    await page.locator(".station-row").nth(1).locator(".station-option").click();
    assert.equal(JSON.parse(await stored(page, stationsKey)).selected, id);

    await page.getByRole("button", { name: "编辑 Relay Two" }).click();
    await page.getByRole("dialog", { name: "编辑中转站" }).getByRole("button", { name: "删除" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.equal(await stored(page, stationsKey), '{"version":1,"selected":"quillmark","custom":[]}');
    assert.equal(await page.locator(".station-row").count(), 1);
    await finish();
  });

  it("shows each refusal of the dialog and keeps the fields as typed", async () => {
    const full = {
      version: 1,
      selected: "custom-3",
      custom: Array.from({ length: 30 }, (_, i) => ({ id: `custom-${i}`, name: `Station ${i}`, baseUrl: `https://s${i}.example.com` })),
    };
    const before = JSON.stringify(full);
    const { page, finish } = await openPage({ stored: { [stationsKey]: before } });
    assert.equal(await page.locator(".station-row").count(), 31);
    await page.getByRole("button", { name: /添加其他中转站/ }).click();
    const dialog = page.getByRole("dialog", { name: "添加中转站" });
    const cases = [
      ["   ", "https://new.example.com", "请填写 1–32 个字符的站点名称。"],
      ["New", "new.example.com", "请填写完整的 API 地址，例如 https://api.example.com/v1。"],
      ["New", "http://new.example.com", "请使用 HTTPS 地址；本机调试可使用 HTTP。"],
      ["New", "https://key:secret@new.example.com", "地址中不能包含账号、密钥、查询参数或锚点。"],
      ["New", "https://new.example.com/v1/messages/", "请填写 API 基础地址，不要包含 /responses 或 /messages 等接口路径。"],
      ["New", "https://S4.example.com/v1", "这个 API 地址已在列表中，请直接选择已有站点。"],
      ["QUILLMARK", "https://new.example.com", "这个名称已被使用，换一个更容易区分的名称吧。"],
      ["New", "https://new.example.com", "最多保存 30 个自定义站点，请先删除不再使用的站点。"],
    ];
    for (const [name, url, sentence] of cases) {
      await page.fill("#station-name", name);
      await page.fill("#station-url", url);
      await dialog.getByRole("button", { name: "保存并选择" }).click();
      assert.equal(await dialog.getByRole("alert").textContent(), sentence, `${name} ${url}`);
      assert.equal(await page.inputValue("#station-url"), url);
    }
    await page.screenshot({ path: join(artifactDir, "station-dialog-error.png") });
    // Any edit clears the error line; Escape closes without saving.
    await page.locator("#station-name").press("End");
    await page.keyboard.type("x");
    assert.equal(await dialog.getByRole("alert").count(), 0);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await stored(page, stationsKey), before);
    await finish();
  });
});

describe("layout", () => {
  const sizes = [
    { name: "narrow", viewport: { width: 380, height: 620 }, header: 66, side: 16, localLabel: false },
    { name: "wide", viewport: { width: 740, height: 800 }, header: 79, side: 34, localLabel: true },
  ];
  for (const size of sizes) {
    for (const theme of ["light", "dark"]) {
      it(`${size.name} ${size.viewport.width}x${size.viewport.height} in the ${theme} theme`, async () => {
        const custom = [{ id: "custom-a", name: "Relay", baseUrl: "https://relay.example.com/openai" }];
        const { page, finish } = await openPage({
          viewport: size.viewport,
          stored: { "quillmark.theme": theme, [stationsKey]: JSON.stringify({ version: 1, selected: "custom-a", custom }) },
        });
        const metrics = await page.evaluate(() => {
          const header = document.querySelector(".app-header").getBoundingClientRect();
          const workspace = getComputedStyle(document.querySelector(".workspace"));
          const label = getComputedStyle(document.querySelector(".local-label"));
          const logo = getComputedStyle(document.querySelector(".brand-logo"));
          return {
            header: header.height,
            side: parseFloat(workspace.paddingLeft),
            localLabel: label.display !== "none",
            logoFilter: logo.filter,
            overflow: document.documentElement.scrollWidth > window.innerWidth,
          };
        });
        assert.equal(metrics.header, size.header);
        assert.equal(metrics.side, size.side);
        assert.equal(metrics.localLabel, size.localLabel);
        assert.equal(metrics.overflow, false, "no horizontal scrolling");
        assert.equal(metrics.logoFilter === "none", theme === "light");
        await page.screenshot({ path: join(artifactDir, `page-${size.name}-${theme}.png`), fullPage: true });
        await finish();
      });
    }
  }
});

describe("command client with the desktop bridge", () => {
  it("shows the page's own sentence when app_status fails", async () => {
    const { page, finish } = await openPage({ bridge: "rejectText" });
    const alert = page.locator(".feedback-area").getByRole("alert");
    assert.equal(await alert.textContent(), "无法读取客户端状态，请重新打开连接器。");
    assert.deepEqual(await page.evaluate(() => window.__calls), [["app_status", {}]]);
    assert.equal(await page.locator(".preview-label").count(), 0);
    await page.getByRole("button", { name: "关闭提示" }).click();
    assert.equal(await page.locator(".feedback-area").count(), 0);
    await page.getByRole("button", { name: "下一步" }).click();
    assert.equal(await page.locator(".client-detection").textContent(), "正在检查客户端…");
    await finish();
  });

  it("shows the pending alert, the restore link and the installed client from the status", async () => {
    const { page, finish } = await openPage({ bridge: "pending" });
    const alert = page.locator(".feedback-area").getByRole("alert");
    assert.equal(await alert.textContent(), "上次导入被中断，请先通过下方入口恢复配置。");
    assert.equal(await page.locator(".below-card .text-button").textContent(), "恢复 Codex 桌面版 配置");
    await page.getByRole("button", { name: "下一步" }).click();
    // Moving on clears the message but not the pending notice, which follows the status.
    assert.equal(await alert.textContent(), "上次导入被中断，请先通过下方入口恢复配置。");
    assert.equal(await page.locator(".client-detection").textContent(), "已检测到 Codex 桌面版 1.2.3");
    assert.equal(await page.locator(".detection-dot.found").count(), 1);
    assert.deepEqual(await page.evaluate(() => window.__calls), [["app_status", {}]]);
    await finish();
  });
});
