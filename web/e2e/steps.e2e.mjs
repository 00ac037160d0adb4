// The client, key and model steps, the preview and the result screen with scripted command answers:
// the timing of answers (late, stale, failing, blocked) and hostile station text are set by the test.
// The page itself comes from the page-host, with the window's exact headers.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe } from "node:test";
import { isDeepStrictEqual } from "node:util";
import { compatibility, report, statusOf } from "./answers.mjs";
import { artifactDir, assertNoOverflow, it, openPage, pixelsOf, recordFocus, shot, useHost, waitForTitle } from "./harness.mjs";

const run = useHost("steps");

const discoveryOf = (models, capabilities = {}) => ({
  discoveryId: "1700000000000000000-1",
  client: "codex-desktop",
  baseUrl: "https://api.quillmark.dev",
  models,
  capabilities: { models: capabilities },
});
const sampleModels = [
  { id: "gpt-5", name: "GPT-5" },
  { id: "gpt-5-mini", name: "gpt-5-mini" },
  { id: "claude-sonnet-4-5", name: "Claude Sonnet 4.5" },
  { id: "claude-opus-4-1", name: "Claude Opus 4.1" },
  { id: "claude-3-5-haiku", name: "Claude 3.5 Haiku" },
  { id: "dall-e-3", name: "DALL·E 3" },
];

// Answers from a table: a value is {ok} / {err}, or a function of (args, call number) giving one
// (or a promise of one).
function scripted(table) {
  const counts = {};
  return async (name, args) => {
    counts[name] = (counts[name] ?? 0) + 1;
    const entry = table[name];
    if (entry === undefined) return { err: `unexpected ${name}` };
    return typeof entry === "function" ? entry(args, counts[name]) : entry;
  };
}

// A preview whose answers the test releases one by one.
function heldPreviews() {
  const held = [];
  return {
    held,
    answer: (args) => new Promise((resolve) => held.push({ input: args.input, resolve })),
  };
}

async function open(table, options = {}) {
  const opened = await openPage(run.browser, run.host.origin, { answer: scripted(table), ...options });
  return opened;
}

async function toModels(page, { product = "Codex", entry = null } = {}) {
  await page.getByRole("button", { name: "下一步" }).click();
  await page.locator(".client-option", { hasText: product }).click();
  if (entry) await page.locator(".edition-option", { hasText: entry }).click();
  await page.getByRole("button", { name: "下一步" }).click();
  await page.fill("#api-key", "sk-scripted");
  await page.getByRole("button", { name: "获取可用模型" }).click();
  await waitForTitle(page, "选择要导入的模型");
}

// The model step on `count` models named in order, every preview clean.
async function openOnModels(count) {
  const models = Array.from({ length: count }, (_, i) => ({ id: `model-${String(i + 1).padStart(4, "0")}`, name: `Model ${i + 1}` }));
  const opened = await open({ app_status: { ok: statusOf() }, discover_models: { ok: discoveryOf(models) }, preview_config: { ok: report("ok") } });
  await toModels(opened.page);
  return opened;
}

const previews = (calls) => calls.filter(([name]) => name === "preview_config").map(([, args]) => args.input);
const until = (fn, what) => {
  const deadline = Date.now() + 10_000;
  return (async () => {
    while (Date.now() < deadline) {
      if (await fn()) return;
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error(`timed out waiting for ${what}`);
  })();
};
const importButton = (page) => page.locator(".card-actions .primary-button");

// Scrolls the model list from its top, a view at a time as a person reading it would, and gives the
// rows met in its view in the order met: each row's check box label and state, and the place and count
// a screen reader hears. Checks that no row is missing, repeated or out of place on the way. With
// `until` (a check box label), stops as soon as that row is in view and leaves the list there.
async function readList(page, until = null) {
  const rows = await page.evaluate(async (until) => {
    const list = document.querySelector(".model-list");
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const inView = (element, view) => {
      const box = element.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom;
    };
    const met = new Map();
    list.scrollTop = 0;
    for (;;) {
      await frame();
      const view = list.getBoundingClientRect();
      // Rows not drawn yet leave a blank: wait until rows fill the view.
      for (let i = 0; [...list.querySelectorAll(".model-spacer")].some((s) => inView(s, view)); i++) {
        if (i === 200) throw new Error(`no rows drawn at ${list.scrollTop}px`);
        await frame();
      }
      for (const row of list.querySelectorAll(".model-row")) {
        if (!inView(row, view)) continue;
        const input = row.querySelector("input");
        const label = input.getAttribute("aria-label");
        if (!met.has(label)) {
          met.set(label, {
            label,
            place: Number(row.getAttribute("aria-posinset")),
            size: Number(row.getAttribute("aria-setsize")),
            checked: input.checked,
            disabled: input.disabled,
            top: row.getBoundingClientRect().top - view.top + list.scrollTop,
          });
        }
        if (label === until) return [...met.values()];
      }
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) return [...met.values()];
      list.scrollTop += list.clientHeight - 8;
    }
  }, until);
  rows.forEach((row, i) => {
    assert.equal(row.place, i + 1, `${row.label} is met as row ${i + 1}`);
    assert.ok(i === 0 || row.top > rows[i - 1].top, `${row.label} lies below the row before it`);
  });
  if (until === null) {
    for (const row of rows) assert.equal(row.size, rows.length, `${row.label} tells the count of rows`);
  }
  return rows;
}
const rowOf = (rows, id) => rows.find((row) => row.label === `导入 ${id}`);

// A key held for about a second: its press, then the keyboard's repeats every 33 ms, then its release.
async function holdKey(page, key) {
  await page.keyboard.down(key);
  for (let i = 0; i < 30; i++) {
    await new Promise((r) => setTimeout(r, 33));
    await page.keyboard.down(key);
  }
  await page.keyboard.up(key);
}

describe("client and key steps", () => {
  it("chooses products and entries, shows the probe's findings and keeps the key in memory only", async () => {
    const status = statusOf({
      "claude-desktop": { compatibility: compatibility({ version: null, warnings: ["第一条说明", "第二条说明"] }) },
      claude: { compatibility: compatibility({ installed: false, version: null }) },
      "claude-vscode": { compatibility: compatibility({ blocked: "组织策略禁止本机配置。" }) },
    });
    const { page, calls, finish } = await open({ app_status: { ok: status }, discover_models: { err: "密钥格式不正确。" } });
    await page.getByRole("button", { name: "下一步" }).click();
    await waitForTitle(page, "选择要导入的客户端");
    // The entry starts on the Codex desktop app.
    assert.equal(await page.locator(".client-option.is-selected .client-name").textContent(), "Codex");
    assert.equal(await page.locator(".edition-option.is-selected .edition-name").textContent(), "桌面版");
    assert.equal(await page.locator(".client-detection").textContent(), "已检测到 Codex 桌面版 2.0.1");
    await page.locator(".edition-option", { hasText: "终端版" }).click();
    // The Codex card always brings back the desktop entry; the Claude card the Claude desktop entry.
    await page.locator(".client-option", { hasText: "Claude" }).click();
    assert.equal(await page.locator(".edition-option.is-selected input").getAttribute("value"), "claude-desktop");
    assert.deepEqual(await page.locator(".edition-option .edition-name").allTextContents(), ["桌面版", "终端版", "VS Code 扩展"]);
    assert.equal(await page.locator(".client-detection").textContent(), "已检测到 Claude 桌面版");
    await page.locator(".compatibility-details summary").click();
    assert.deepEqual(await page.locator(".compatibility-details p").allTextContents(), ["第一条说明", "第二条说明"]);
    await page.locator(".edition-option", { hasText: "终端版" }).click();
    assert.equal(await page.locator(".client-detection").textContent(), "未在常用位置检测到，可先保存配置");
    assert.equal(await page.locator(".detection-dot.found").count(), 0);
    await page.locator(".edition-option", { hasText: "VS Code" }).click();
    assert.equal(await page.locator(".blocking-note").textContent(), "组织策略禁止本机配置。");
    assert.equal(await page.getByRole("button", { name: "下一步" }).isDisabled(), true);
    await page.locator(".client-option", { hasText: "Codex" }).click();
    assert.equal(await page.locator(".edition-option.is-selected input").getAttribute("value"), "codex-desktop");
    await page.getByRole("button", { name: "下一步" }).click();

    await waitForTitle(page, "输入你的 API 密钥");
    assert.equal(await page.locator(".card-heading p:not(.eyebrow)").textContent(), "使用 quillmark 的密钥，获取你可以选择的模型。");
    assert.equal(await page.locator(".connection-route").textContent(), "quillmarkCodex 桌面版");
    assert.equal(await page.locator("#key-destination").textContent(), " 密钥仅发送至 api.quillmark.dev");
    const field = page.locator("#api-key");
    assert.equal(await field.getAttribute("type"), "password");
    assert.equal(await field.getAttribute("maxlength"), null, "no limit that would cut a pasted key");
    assert.equal(await field.getAttribute("autocomplete"), "off");
    // Blanks only: the button stays off and Enter does nothing.
    await field.fill("   ");
    const fetchButton = page.getByRole("button", { name: "获取可用模型" });
    assert.equal(await fetchButton.isDisabled(), true);
    await field.press("Enter");
    assert.equal(calls.filter(([n]) => n === "discover_models").length, 0);
    await field.fill("  sk-secret-value ");
    await page.getByRole("button", { name: "显示密钥" }).click();
    assert.equal(await field.getAttribute("type"), "text");
    assert.equal(await page.getByRole("button", { name: "隐藏密钥" }).getAttribute("aria-pressed"), "true");
    await field.press("Enter");
    const alert = page.locator(".feedback-area [role=alert] span");
    await alert.waitFor();
    assert.equal(await alert.textContent(), "密钥格式不正确。");
    assert.deepEqual(calls.find(([n]) => n === "discover_models")[1], {
      input: { client: "codex-desktop", baseUrl: "https://api.quillmark.dev", apiKey: "sk-secret-value" },
    });
    assert.equal(await field.inputValue(), "  sk-secret-value ");
    // Choosing the entry already chosen changes nothing; another entry clears and hides the key and
    // locks the later steps.
    await page.getByRole("button", { name: "上一步" }).click();
    await page.locator(".edition-option.is-selected").click();
    await page.locator(".client-option", { hasText: "Codex" }).click();
    await page.getByRole("button", { name: "下一步" }).click();
    assert.equal(await field.inputValue(), "  sk-secret-value ");
    assert.equal(await field.getAttribute("type"), "text");
    await page.getByRole("button", { name: "上一步" }).click();
    await page.locator(".edition-option", { hasText: "终端版" }).click();
    assert.equal(await page.getByRole("button", { name: /3\s*API 密钥/ }).isDisabled(), true);
    await page.getByRole("button", { name: "下一步" }).click();
    assert.equal(await field.inputValue(), "");
    assert.equal(await field.getAttribute("type"), "password");
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assert.equal(stored.includes("sk-secret"), false);
    await finish();
  });

  it("shows the fetch as busy, locks the step, and uses its own sentence for a failure that is not text", async () => {
    let release;
    const { page, finish } = await open({
      app_status: { ok: statusOf() },
      discover_models: () => new Promise((resolve) => (release = () => resolve({ notText: true }))),
    });
    await page.getByRole("button", { name: "下一步" }).click();
    await page.getByRole("button", { name: "下一步" }).click();
    await page.fill("#api-key", "sk-busy");
    await page.getByRole("button", { name: "获取可用模型" }).click();
    const button = page.locator(".card-actions .primary-button");
    await until(async () => (await button.textContent()) === "正在获取模型…", "the busy button");
    assert.equal(await button.locator(".spinning").count(), 1);
    for (const locator of [page.locator("#api-key"), page.getByRole("button", { name: "显示密钥" }), button, page.getByRole("button", { name: "上一步" }), page.getByRole("button", { name: "恢复原配置" })]) {
      assert.equal(await locator.isDisabled(), true);
    }
    assert.equal(await page.locator(".wizard-card").getAttribute("aria-busy"), "true");
    assert.equal(await page.getByRole("button", { name: "v0.1.6 · 关于" }).isEnabled(), true);
    await shot(page, "key-busy");
    release();
    const alert = page.locator(".feedback-area [role=alert] span");
    await alert.waitFor();
    assert.equal(await alert.textContent(), "获取失败，请稍后重试。");
    assert.equal(await page.locator("#api-key").isEnabled(), true);
    await finish();
  });

  it("sends one request for a key held on each control that fetches, however often the fetch fails", async () => {
    const { page, calls, finish } = await open({ app_status: { ok: statusOf() }, discover_models: { err: "中转站拒绝了模型列表请求。" } });
    await page.getByRole("button", { name: "下一步" }).click();
    await page.getByRole("button", { name: "下一步" }).click();
    await page.fill("#api-key", "sk-held");
    const fetches = () => calls.filter(([n]) => n === "discover_models");
    const field = page.locator("#api-key");
    const button = page.locator(".card-actions .primary-button");
    // Counts the notices shown, each of which a screen reader announces.
    await page.evaluate(() => {
      window.__notices = 0;
      new MutationObserver((changes) => {
        for (const change of changes) {
          for (const node of change.addedNodes) {
            if (node instanceof Element) window.__notices += node.querySelectorAll("[role=alert]").length + (node.matches("[role=alert]") ? 1 : 0);
          }
        }
      }).observe(document.body, { childList: true, subtree: true });
    });
    const notices = () => page.evaluate(() => window.__notices);
    // Each failure puts focus back in the key field, where the next repeat would submit again.
    for (const [name, control, key] of [
      ["Enter held in the key field", field, "Enter"],
      ["Enter held on 获取可用模型", button, "Enter"],
      ["Space held on 获取可用模型", button, "Space"],
    ]) {
      const before = fetches().length;
      const shown = await notices();
      await control.focus();
      await holdKey(page, key);
      await until(() => fetches().length > before && fetches().at(-1).length === 3, `${name}: the answer`);
      await until(async () => (await focused(page)) === "#api-key", `${name}: focus back in the key field`);
      // Whatever a repeat would have sent had time to go out.
      await new Promise((r) => setTimeout(r, 150));
      assert.equal(fetches().length - before, 1, `${name}: one request`);
      assert.equal((await notices()) - shown, 1, `${name}: one notice`);
      await page.getByRole("button", { name: "关闭提示" }).click();
    }
    // A new press is a new request.
    await field.press("Enter");
    await until(() => fetches().length === 4, "a single Enter after the held ones");
    for (const [, args] of fetches()) assert.equal(args.input.apiKey, "sk-held");
    await finish();
  });
  it("refuses a key over the native limit, counted in UTF-8 bytes, instead of cutting it", async () => {
    const { page, calls, finish } = await open({ app_status: { ok: statusOf() }, discover_models: { err: "密钥无效。" } });
    await page.getByRole("button", { name: "下一步" }).click();
    await page.getByRole("button", { name: "下一步" }).click();
    await waitForTitle(page, "输入你的 API 密钥");
    const field = page.locator("#api-key");
    const alert = page.locator(".feedback-area [role=alert] span");
    // Each key is pasted (typed in as one piece, as a paste is) and sent with Enter in the field.
    const paste = async (key) => {
      await field.fill("");
      await field.focus();
      await page.keyboard.insertText(key);
      const kept = await field.inputValue();
      assert.ok(kept === key, `the field keeps the whole key: ${kept.length} of ${key.length} characters`);
      await field.press("Enter");
      await alert.waitFor();
      const shown = await alert.textContent();
      await page.getByRole("button", { name: "关闭提示" }).click();
      return shown;
    };
    const refused = [
      ["10,240 ASCII characters", "k".repeat(10_240)],
      ["1,400 Chinese characters: 1,400 UTF-16 units, 4,200 bytes", "密".repeat(1_400)],
      ["4,096 bytes and one more character", `${"密".repeat(1_365)}kk`],
    ];
    for (const [name, key] of refused) {
      assert.equal(await paste(key), "请粘贴完整的 API 密钥，密钥中不能包含空格或换行。", name);
      await focusIs(page, "#api-key", name);
    }
    assert.deepEqual(calls.filter(([n]) => n === "discover_models"), [], "no key was sent");
    // A key of exactly 4,096 bytes, blanks around it, goes out whole.
    const longest = `${"密".repeat(1_365)}k`;
    assert.equal(await paste(`  ${longest} `), "密钥无效。");
    assert.deepEqual(calls.filter(([n]) => n === "discover_models").map(([, args]) => args.input.apiKey), [longest]);
    await finish();
  });

  it("shows the whole product card that Tab reaches at 200 % zoom in an 800x600 window", async () => {
    const { page, finish } = await open({ app_status: { ok: statusOf() } }, { viewport: { width: 400, height: 300 }, zoom: 2 });
    await page.getByRole("button", { name: "下一步" }).click();
    await waitForTitle(page, "选择要导入的客户端");
    // Where the focused card and its ring lie against the view.
    const focusedCard = () =>
      page.evaluate(() => {
        const card = document.activeElement.closest(".client-option");
        if (card === null) return null;
        const style = getComputedStyle(card);
        const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
        const box = card.getBoundingClientRect();
        const shown = box.top - reach >= -0.5 && box.bottom + reach <= window.innerHeight + 0.5;
        return { name: card.querySelector(".client-name").textContent, ring: style.outlineStyle !== "none", shown, at: `${box.top}–${box.bottom}` };
      });
    // Down onto the chosen card from the title, across to the other one, down to the entries and back
    // up onto the card: each time the card shows whole, its ring too.
    const moves = [
      ["Tab", "Codex"],
      ["ArrowRight", "Claude"],
      ["Tab", null],
      ["Shift+Tab", "Claude"],
    ];
    for (const [index, [key, name]] of moves.entries()) {
      await page.keyboard.press(key);
      const card = await focusedCard();
      if (name === null) {
        assert.equal(card, null, `${key} leaves the cards`);
        // The entries are below the cards: scroll them out of view.
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        continue;
      }
      assert.equal(card?.name, name, `${key} reaches a card`);
      assert.ok(card.ring && card.shown, `after ${key}, the ${name} card lies at ${card.at} of a 300-pixel view`);
      await page.screenshot({ path: join(artifactDir, `client-card-zoom-200-${index + 1}.png`) });
    }
    await finish();
  });
});

describe("model picker", () => {
  it("limits the selection to 200, selects what the search lists and clears only that", async () => {
    const many = Array.from({ length: 250 }, (_, i) => ({ id: `model-${String(i).padStart(3, "0")}`, name: `Model ${i}` }));
    const { page, finish } = await open({
      app_status: { ok: statusOf() },
      discover_models: { ok: discoveryOf([...many, { id: "whisper-1", name: "Whisper" }]) },
      preview_config: { ok: report("ok") },
    });
    await toModels(page);
    assert.equal(await page.locator(".model-count").textContent(), "251 个模型");
    assert.equal(await page.locator(".list-heading > span").textContent(), "可用模型");
    await page.getByRole("button", { name: "全选" }).click();
    assert.equal(await page.locator(".selection-summary > span").first().textContent(), "已选择 200 个模型（已达上限）");
    assert.equal(await page.locator(".default-summary").textContent(), "默认：model-000");
    let rows = await readList(page);
    assert.equal(rows.length, 251);
    assert.equal(rows.filter((row) => row.checked).length, 200);
    assert.deepEqual([rowOf(rows, "model-199").checked, rowOf(rows, "model-199").disabled], [true, false]);
    assert.deepEqual([rowOf(rows, "model-200").checked, rowOf(rows, "model-200").disabled], [false, true]);
    // Not every selectable model is ticked, but the limit leaves nothing to tick: the button unticks.
    assert.equal(await page.locator(".list-heading .text-button").textContent(), "取消选择");

    // While searching, the button works on the listed models only.
    await page.getByLabel("搜索模型").fill("MODEL-0");
    assert.equal(await page.locator(".list-heading > span").textContent(), "找到 100 个");
    await page.getByRole("button", { name: "取消选择" }).click();
    assert.equal(await page.locator(".selection-summary > span").first().textContent(), "已选择 100 个模型");
    assert.equal(await page.locator(".default-summary").textContent(), "默认：model-100");
    await page.getByLabel("搜索模型").fill("model-24");
    assert.equal(await page.locator(".list-heading .text-button").textContent(), "选择搜索结果");
    await page.getByRole("button", { name: "选择搜索结果" }).click();
    assert.equal(await page.locator(".model-row.is-checked").count(), 10);
    assert.equal(await page.locator(".list-heading .text-button").textContent(), "取消选择");
    await page.getByLabel("搜索模型").fill("");
    assert.equal(await page.locator(".selection-summary > span").first().textContent(), "已选择 110 个模型");
    rows = await readList(page);
    assert.equal(rowOf(rows, "model-150").checked, true);
    assert.equal(rowOf(rows, "model-050").checked, false);
    // Unticking the default moves it to the earliest-ticked remaining model.
    await readList(page, "导入 model-100");
    await page.getByLabel("导入 model-100", { exact: true }).uncheck();
    assert.equal(await page.locator(".default-summary").textContent(), "默认：model-101");
    await page.getByLabel("搜索模型").fill("no such thing");
    assert.equal(await page.locator(".empty-models p").textContent(), "没有找到匹配的模型");
    assert.equal(await page.getByRole("button", { name: "选择搜索结果" }).isDisabled(), true);
    await page.getByRole("button", { name: "清空搜索" }).click();
    assert.equal(await page.getByLabel("搜索模型").inputValue(), "");
    // The button goes away with the empty list; focus lands on the search field, not the body.
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "搜索模型");
    rows = await readList(page);
    assert.equal(rows.length, 251);
    assert.equal(rowOf(rows, "whisper-1").disabled, true);
    await finish();
  });

  it("turns 全选 into 取消选择 once the limit leaves nothing more to tick, listed or searched", async () => {
    const { page, finish } = await openOnModels(300);
    const button = page.locator(".list-heading .text-button");
    const summary = page.locator(".selection-summary > span").first();
    const search = page.getByLabel("搜索模型");
    const state = async () => [await button.textContent(), await button.isEnabled(), await summary.textContent()];
    await button.click();
    assert.deepEqual(await state(), ["取消选择", true, "已选择 200 个模型（已达上限）"]);
    await page.locator(".preview-summary").waitFor();
    await shot(page, "select-all-at-limit");
    // By keyboard as by pointer: the press unticks every listed model, and the button offers to tick again.
    await button.press("Enter");
    assert.deepEqual(await state(), ["全选", true, "已选择 0 个模型"]);
    assert.equal(await page.locator(".model-row.is-checked").count(), 0);
    await button.click();
    assert.equal(await page.getByLabel("导入 model-0200", { exact: true }).isChecked(), true);

    // While searching at the limit, each search acts on what it lists: it unticks the listed ticked
    // models, or, with none of them ticked, cannot act.
    for (const [needle, expected] of [
      ["model-01", ["取消选择", true, "已选择 200 个模型（已达上限）"]],
      ["model-029", ["选择搜索结果", false, "已选择 200 个模型（已达上限）"]],
    ]) {
      await search.fill(needle);
      assert.deepEqual(await state(), expected, `searching ${needle}`);
    }
    await search.fill("model-01");
    await button.click();
    assert.deepEqual(await state(), ["选择搜索结果", true, "已选择 100 个模型"]);
    assert.equal(await page.locator(".default-summary").textContent(), "默认：model-0001");
    await search.fill("");
    const rows = await readList(page);
    assert.deepEqual(
      [rowOf(rows, "model-0099").checked, rowOf(rows, "model-0100").checked, rowOf(rows, "model-0200").checked, rowOf(rows, "model-0201").checked],
      [true, false, true, false],
    );
    await finish();
  });

  it("ticks and unticks once per double click on 全选 and on 取消选择, with 300 models", async () => {
    for (const pause of [0, 250]) {
      const label = pause === 0 ? "Playwright's double click" : `second press ${pause} ms later`;
      const { page, finish } = await openOnModels(300);
      const button = page.locator(".list-heading .text-button");
      const state = async () => [await page.locator(".selection-summary strong").first().textContent(), await button.textContent()];
      for (const [press, after] of [
        ["全选", ["200", "取消选择"]],
        ["取消选择", ["0", "全选"]],
      ]) {
        // A single click brings the button to the side under test.
        if ((await button.textContent()) !== press) await button.click();
        assert.equal(await button.textContent(), press);
        await doubleClickAfter(page, button, pause);
        // Whatever the second press did had time to show.
        await new Promise((r) => setTimeout(r, 100));
        assert.deepEqual(await state(), after, `${label} on ${press}`);
      }
      // A single click and each key press still act, one after the other.
      await button.click();
      assert.deepEqual(await state(), ["200", "取消选择"], `${label}: a single click`);
      await button.press("Enter");
      await button.press("Enter");
      assert.deepEqual(await state(), ["200", "取消选择"], `${label}: two Enter presses`);
      await finish();
    }
  });

  it("applies each entry's own rules of what may be ticked", async () => {
    const capabilities = { "gpt-5": { messages: { status: "unsupported", reason: "no" } } };
    for (const [product, entry, refused, allowed] of [
      ["Claude", null, ["gpt-5", "gpt-5-mini", "claude-3-5-haiku", "dall-e-3"], ["claude-sonnet-4-5", "claude-opus-4-1"]],
      ["Claude", "终端版", ["gpt-5", "dall-e-3"], ["gpt-5-mini", "claude-3-5-haiku"]],
      ["Codex", null, ["dall-e-3"], ["gpt-5", "claude-3-5-haiku"]],
    ]) {
      const { page, finish } = await open({
        app_status: { ok: statusOf() },
        discover_models: { ok: discoveryOf(sampleModels, capabilities) },
        preview_config: { ok: report("ok") },
      });
      await toModels(page, { product, entry });
      for (const id of refused) {
        assert.equal(await page.getByLabel(`导入 ${id}`, { exact: true }).isDisabled(), true, `${product} ${entry} refuses ${id}`);
        const row = page.locator(".model-row", { has: page.getByLabel(`导入 ${id}`, { exact: true }) });
        assert.equal(await row.locator(".model-unavailable").textContent(), "不兼容此入口");
      }
      for (const id of allowed) assert.equal(await page.getByLabel(`导入 ${id}`, { exact: true }).isEnabled(), true, `${product} ${entry} allows ${id}`);
      assert.equal(
        await page.locator(".fine-print").textContent(),
        `模型列表来自当前密钥，实际调用需中转站支持 ${product === "Codex" ? "Responses" : "Messages"} 接口。`,
      );
      await finish();
    }
  });
});

describe("long model list", () => {
  // A list long enough to be drawn only near its view; every row stays within reach.
  const many = Array.from({ length: 5000 }, (_, i) => ({ id: `model-${String(i).padStart(4, "0")}`, name: `Model ${i}` }));
  const focusedLabel = (page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName);
  const drawnRows = (page) => page.locator(".model-row").count();
  const openLong = async (models, route) => {
    const opened = await open({
      app_status: { ok: statusOf() },
      discover_models: { ok: discoveryOf(models) },
      preview_config: { ok: report("ok") },
    });
    await toModels(opened.page, route);
    return opened;
  };
  const inView = (page, label) =>
    page.evaluate((label) => {
      const control = [...document.querySelectorAll(".model-row input, .model-row button")].find((e) => e.getAttribute("aria-label") === label);
      const row = control.closest(".model-row").getBoundingClientRect();
      const list = document.querySelector(".model-list").getBoundingClientRect();
      return row.bottom > list.top && row.top < list.bottom;
    }, label);

  it("keeps its height and tells a screen reader each row's place among all", async () => {
    const { page, finish } = await openLong(many);
    assert.equal(await page.locator(".model-count").textContent(), "5000 个模型");
    assert.equal((await page.locator(".model-list").boundingBox()).height, 180);
    assert.ok((await drawnRows(page)) < 60, "only the rows near the view are drawn");
    const group = page.getByRole("group", { name: "勾选要导入的模型" });
    assert.equal(await group.getByRole("list").count(), 1);
    const first = group.getByRole("listitem").first();
    assert.equal(await first.getAttribute("aria-setsize"), "5000");
    assert.equal(await first.getAttribute("aria-posinset"), "1");
    // The last row sits where it belongs: scrolled to the end, it is drawn with its place.
    await page.locator(".model-list").evaluate((list) => (list.scrollTop = list.scrollHeight));
    const last = page.locator(".model-row", { has: page.getByLabel("导入 model-4999", { exact: true }) });
    await last.waitFor();
    assert.equal(await last.getAttribute("aria-posinset"), "5000");
    assert.equal(await inView(page, "导入 model-4999"), true);
    assert.equal((await page.locator(".model-list").boundingBox()).height, 180);
    await shot(page, "long-models-end");
    // A search that leaves a few hundred rows draws those near the view too, and every listed row is
    // there to scroll to, in order, with its place among the listed.
    const listedBy = (search) => many.filter((m) => `${m.id} ${m.name}`.toLowerCase().includes(search)).map((m) => `导入 ${m.id}`);
    for (const [search, count] of [
      ["model-49", 100],
      ["12", 199],
    ]) {
      await page.getByLabel("搜索模型").fill(search);
      assert.equal(await page.locator(".list-heading > span").textContent(), `找到 ${count} 个`);
      assert.ok((await drawnRows(page)) < 60, `only the rows near the view are drawn for "${search}"`);
      const rows = await readList(page);
      assert.deepEqual(rows.map((row) => row.label), listedBy(search));
    }
    await shot(page, "long-models-searched");
    await page.getByLabel("搜索模型").fill("");
    assert.equal(await page.locator(".list-heading > span").textContent(), "可用模型");
    await finish();
  });

  it("lets Tab reach every row in list order, the first and the last of 5,000 too", async () => {
    const { page, finish } = await openLong(many);
    await page.getByRole("button", { name: "全选" }).focus();
    await page.keyboard.press("Tab");
    assert.equal(await focusedLabel(page), "导入 model-0000");
    // Well past the rows drawn at first: each Tab lands on the next row, which is scrolled into view.
    for (let i = 1; i <= 40; i++) {
      await page.keyboard.press("Tab");
      assert.equal(await focusedLabel(page), `导入 model-${String(i).padStart(4, "0")}`);
    }
    assert.equal(await inView(page, "导入 model-0040"), true);
    for (let i = 39; i >= 0; i--) {
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focusedLabel(page), `导入 model-${String(i).padStart(4, "0")}`);
    }
    // Scrolled far away, the focused row stays drawn and focused, and Tab goes on from it.
    await page.keyboard.press("Tab");
    await page.locator(".model-list").evaluate((list) => (list.scrollTop = list.scrollHeight / 2));
    await page.waitForFunction(() => [...document.querySelectorAll(".model-row")].some((row) => Number(row.dataset.index) > 1000));
    assert.equal(await focusedLabel(page), "导入 model-0001");
    await page.keyboard.press("Tab");
    assert.equal(await focusedLabel(page), "导入 model-0002");
    assert.equal(await inView(page, "导入 model-0002"), true);
    // From the button after the list, Shift+Tab lands on the last row; ticked by the keyboard, its
    // default button follows it, and then Tab leaves the list.
    await page.getByRole("button", { name: "上一步" }).focus();
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedLabel(page), "导入 model-4999");
    assert.equal(await inView(page, "导入 model-4999"), true);
    await page.keyboard.press("Space");
    assert.equal(await page.locator(".selection-summary strong").first().textContent(), "1");
    await page.keyboard.press("Tab");
    assert.equal(await focusedLabel(page), "将 model-4999 设为默认模型");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.closest(".model-list") === null && document.activeElement !== document.body), true);
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedLabel(page), "将 model-4999 设为默认模型");
    await finish();
  });

  it("skips rows that cannot be ticked, drawn or not, and keeps the cap of 200", async () => {
    // Claude Desktop takes only the Claude families: two rows far apart in 5,000.
    const models = many.map((m, i) => (i === 3 || i === 4000 ? { id: `claude-sonnet-4-${i}`, name: `Claude ${i}` } : m));
    const { page, finish } = await openLong(models, { product: "Claude" });
    await page.getByRole("button", { name: "全选" }).focus();
    await page.keyboard.press("Tab");
    assert.equal(await focusedLabel(page), "导入 claude-sonnet-4-3");
    await page.keyboard.press("Tab");
    assert.equal(await focusedLabel(page), "导入 claude-sonnet-4-4000");
    assert.equal(await inView(page, "导入 claude-sonnet-4-4000"), true);
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedLabel(page), "导入 claude-sonnet-4-3");
    await finish();

    const codex = await openLong(many);
    await codex.page.getByRole("button", { name: "全选" }).click();
    assert.equal(await codex.page.locator(".selection-summary > span").first().textContent(), "已选择 200 个模型（已达上限）");
    // Row 200 onwards cannot be ticked: from the last ticked row's default button Tab leaves the list.
    await codex.page.getByRole("button", { name: "将 model-0199 设为默认模型" }).focus();
    assert.equal(await codex.page.getByLabel("导入 model-0200", { exact: true }).isDisabled(), true);
    assert.equal(await codex.page.getByLabel("导入 model-4999", { exact: true }).count(), 0);
    await codex.page.keyboard.press("Tab");
    assert.equal(await codex.page.evaluate(() => document.activeElement?.closest(".model-list")), null);
    await codex.finish();
  });

  it("keeps a ticked row where it was", async () => {
    const { page, finish } = await openLong(many);
    await page.locator(".model-list").evaluate((list) => (list.scrollTop = 2500 * 49));
    // The first row wholly in view, once the rows there are drawn. (A drawn row far down is no sign of
    // them: the last row, which Tab reaches from after the list, is drawn all along.)
    const firstInView = await page.waitForFunction(() => {
      const list = document.querySelector(".model-list").getBoundingClientRect();
      const rows = [...document.querySelectorAll(".model-row")];
      return rows.find((row) => row.getBoundingClientRect().top >= list.top && row.getBoundingClientRect().bottom <= list.bottom)?.dataset.index;
    });
    const index = await firstInView.jsonValue();
    assert.ok(Number(index) > 1000);
    const row = page.locator(`.model-row[data-index="${index}"]`);
    const label = await row.locator("input").getAttribute("aria-label");
    // Where the row lies in the list's view, and how far the list is scrolled.
    const place = () =>
      page.evaluate((index) => {
        const list = document.querySelector(".model-list");
        const box = document.querySelector(`.model-row[data-index="${index}"]`).getBoundingClientRect();
        return { top: box.top - list.getBoundingClientRect().top, height: box.height, scrolled: list.scrollTop };
      }, index);
    const before = await place();
    // The mouse, not a locator's click, which may scroll the list before it clicks.
    const box = await row.boundingBox();
    await page.mouse.click(box.x + 40, box.y + box.height / 2);
    await page.locator(".selection-summary strong").first().filter({ hasText: "1" }).waitFor();
    assert.equal(await page.locator(".model-row.is-checked input").getAttribute("aria-label"), label);
    assert.deepEqual(await place(), before);
    assert.equal(await inView(page, label), true);
    await shot(page, "long-models-middle");
    await finish();
  });
});

describe("preview", () => {
  it("previews only the settled selection and never shows a stale answer", async () => {
    const previewsHeld = heldPreviews();
    const { page, calls, finish } = await open({
      app_status: { ok: statusOf() },
      discover_models: { ok: discoveryOf(sampleModels) },
      preview_config: previewsHeld.answer,
    });
    await toModels(page);
    assert.equal(await page.locator(".capability-review").count(), 0);
    assert.equal(await importButton(page).isDisabled(), true);
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    assert.equal(await page.locator(".preview-pending").textContent(), "正在检查线路和本机设置…");
    await until(() => previewsHeld.held.length === 1, "the first preview call");
    // A change after the call started: the first answer arrives last and is dropped.
    await page.getByLabel("导入 gpt-5-mini", { exact: true }).check();
    await until(() => previewsHeld.held.length === 2, "the second preview call");
    previewsHeld.held[1].resolve({ ok: report("两个模型") });
    await page.locator(".preview-summary").waitFor();
    previewsHeld.held[0].resolve({ ok: report("一个模型（过期）", { blocked: "过期的阻止" }) });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.locator(".preview-summary").textContent(), "两个模型");
    assert.equal(await page.locator(".blocking-note").count(), 0);
    assert.equal(await importButton(page).isEnabled(), true);
    assert.deepEqual(previews(calls).map((input) => input.selectedModels), [["gpt-5"], ["gpt-5", "gpt-5-mini"]]);

    // Two changes within 150 ms make one call carrying both.
    await page.evaluate(() => {
      document.querySelector('[aria-label="导入 claude-opus-4-1"]').click();
      const select = document.querySelector("select");
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "live");
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await until(() => previewsHeld.held.length === 3, "the third preview call");
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(previewsHeld.held.length, 3);
    assert.deepEqual(previewsHeld.held[2].input, {
      discoveryId: "1700000000000000000-1",
      selectedModels: ["gpt-5", "gpt-5-mini", "claude-opus-4-1"],
      defaultModel: "gpt-5",
      toolSearch: "auto",
      options: { claudeModels: {}, artifactMode: "preserve", webSearch: "live" },
    });
    // Nothing shown for the new key yet, and the import waits for it.
    assert.equal(await page.locator(".preview-pending").count(), 1);
    assert.equal(await importButton(page).isDisabled(), true);
    // Going back to exactly the previewed selection shows its answer again at once, and asks again.
    await page.evaluate(() => {
      document.querySelector('[aria-label="导入 claude-opus-4-1"]').click();
      const select = document.querySelector("select");
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "preserve");
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await page.locator(".preview-summary").waitFor();
    assert.equal(await page.locator(".preview-summary").textContent(), "两个模型");
    assert.equal(await importButton(page).isEnabled(), true);
    await until(() => previewsHeld.held.length === 4, "the repeated call");
    previewsHeld.held[2].resolve({ ok: report("三个模型") });
    previewsHeld.held[3].resolve({ ok: report("两个模型（新）") });
    await until(async () => (await page.locator(".preview-summary").textContent()) === "两个模型（新）", "the repeated answer");
    // Searching alone changes nothing.
    await page.getByLabel("搜索模型").fill("gpt");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(previewsHeld.held.length, 4);
    await finish();
  });

  it("shows details, warnings and a blocking sentence, and keeps a blocked or failed preview from importing", async () => {
    const answers = [
      { ok: report("将写入 2 个模型", { details: ["model = \"gpt-5\"", "provider = quillmark"], warnings: ["警告一", "警告二"], blocked: "安装的 Codex 版本过旧，请先升级。" }) },
      { err: "所选模型不能作为对话模型导入，请取消勾选。" },
      { err: { not: "text" } },
      { ok: report("干净的预览") },
    ];
    const { page, finish } = await open({
      app_status: { ok: statusOf() },
      discover_models: { ok: discoveryOf(sampleModels) },
      preview_config: (_args, n) => answers[Math.min(n, answers.length) - 1],
    });
    await toModels(page);
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await page.locator(".preview-summary").waitFor();
    assert.equal(await page.locator(".preview-summary").textContent(), "将写入 2 个模型");
    assert.equal(await page.locator(".preview-report .blocking-note[role=alert]").textContent(), "安装的 Codex 版本过旧，请先升级。");
    assert.deepEqual(await page.locator(".capability-warning").allTextContents(), ["警告一", "警告二"]);
    await page.locator(".preview-report summary", { hasText: "查看实际写入设置" }).click();
    assert.deepEqual(await page.locator(".preview-report details p").allTextContents(), ['model = "gpt-5"', "provider = quillmark"]);
    assert.equal(await importButton(page).isDisabled(), true);
    await shot(page, "preview-blocked");
    await page.getByLabel("导入 gpt-5-mini", { exact: true }).check();
    await page.locator(".preview-failure").waitFor();
    assert.equal(await page.locator(".preview-failure").textContent(), "所选模型不能作为对话模型导入，请取消勾选。");
    assert.equal(await importButton(page).isDisabled(), true);
    await page.getByLabel("导入 gpt-5-mini", { exact: true }).uncheck();
    await until(async () => (await page.locator(".preview-failure").textContent().catch(() => "")) === "无法检查导入设置，请重新获取模型。", "the page's sentence");
    await page.getByRole("button", { name: "将 gpt-5 设为默认模型" }).click();
    await page.getByLabel("导入 claude-opus-4-1", { exact: true }).check();
    await page.getByRole("button", { name: "将 claude-opus-4-1 设为默认模型" }).click();
    await until(async () => (await page.locator(".preview-summary").count()) === 1, "the clean preview");
    assert.equal(await importButton(page).isEnabled(), true);
    assert.equal(await importButton(page).textContent(), "导入 Codex 桌面版");
    // Unticking everything hides the review and disables the import.
    await page.getByLabel("导入 gpt-5", { exact: true }).uncheck();
    await page.getByLabel("导入 claude-opus-4-1", { exact: true }).uncheck();
    assert.equal(await page.locator(".capability-review").count(), 0);
    assert.equal(await page.locator(".selection-summary > span").nth(1).textContent(), "请至少勾选一个");
    assert.equal(await importButton(page).isDisabled(), true);
    await finish();
  });

  it("keeps a role while its model is only unticked, and drops it after a panel change", async () => {
    const { page, calls, finish } = await open({
      app_status: { ok: statusOf() },
      discover_models: { ok: discoveryOf(sampleModels) },
      preview_config: { ok: report("ok") },
    });
    await toModels(page, { product: "Claude", entry: "终端版" });
    await page.getByLabel("导入 claude-sonnet-4-5", { exact: true }).check();
    await page.getByLabel("导入 claude-opus-4-1", { exact: true }).check();
    await page.locator(".setup-options summary").click();
    await page.getByLabel("Opus 别名").selectOption("claude-opus-4-1");
    assert.deepEqual(await page.getByLabel("Opus 别名").locator("option").allTextContents(), ["自动匹配已选模型", "claude-sonnet-4-5", "claude-opus-4-1"]);
    assert.equal(await page.getByLabel("子代理模型").locator("option").first().textContent(), "遵循子代理 / 当前会话");
    await page.getByLabel("Artifact 工具").selectOption("disabled");
    // The page sends its preview after a debounce: wait for the newest preview to carry what the test
    // expects, and past the deadline hand the assertion whatever came last.
    const newestPreview = async (pick, expected) => {
      const deadline = Date.now() + 10_000;
      for (;;) {
        const newest = previews(calls).at(-1);
        const picked = newest === undefined ? undefined : pick(newest);
        if (isDeepStrictEqual(picked, expected) || Date.now() > deadline) return picked;
        await new Promise((r) => setTimeout(r, 25));
      }
    };
    const expectOptions = async (pick, expected) => assert.deepEqual(await newestPreview(pick, expected), expected);
    await expectOptions((p) => p.options, { claudeModels: { opus: "claude-opus-4-1" }, artifactMode: "disabled", webSearch: "preserve" });
    await page.getByLabel("导入 claude-opus-4-1", { exact: true }).uncheck();
    await expectOptions((p) => p.options?.claudeModels, {});
    await page.getByLabel("导入 claude-opus-4-1", { exact: true }).check();
    assert.equal(await page.getByLabel("Opus 别名").inputValue(), "claude-opus-4-1");
    await expectOptions((p) => p.options?.claudeModels, { opus: "claude-opus-4-1" });
    await page.getByLabel("导入 claude-opus-4-1", { exact: true }).uncheck();
    await page.getByLabel("轻量后台任务 / Haiku").selectOption("claude-sonnet-4-5");
    await page.getByLabel("导入 claude-opus-4-1", { exact: true }).check();
    assert.equal(await page.getByLabel("Opus 别名").inputValue(), "");
    await expectOptions((p) => p.options?.claudeModels, { haiku: "claude-sonnet-4-5" });
    await page.getByLabel("工具按需加载").selectOption("enabled");
    await expectOptions((p) => p.toolSearch, "enabled");
    await finish();
  });
});

describe("import", () => {
  it("imports the previewed selection, shows the native result and starts over", async () => {
    let releaseImport;
    const result = {
      client: "codex-desktop",
      model: "gpt-5-mini",
      selectedModels: ["gpt-5-mini", "gpt-5", "extra-from-native"],
      baseUrl: "https://api.quillmark.dev",
      changed: true,
      configPath: "/home/u/.codex/config.toml",
      nextSteps: ["完全退出 Codex 桌面应用，再重新打开，新建本地会话。", "确认当前服务为 quillmark。"],
      warnings: ["提示：已保留官方登录。"],
    };
    const { page, calls, finish } = await open({
      app_status: (_args, n) => (n === 1 ? { ok: statusOf() } : { ok: statusOf({ "codex-desktop": { hasBackup: true } }) }),
      discover_models: { ok: discoveryOf(sampleModels) },
      preview_config: { ok: report("ok") },
      import_config: () => new Promise((resolve) => (releaseImport = () => resolve({ ok: result }))),
    });
    await toModels(page);
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await page.getByLabel("导入 gpt-5-mini", { exact: true }).check();
    await until(async () => await importButton(page).isEnabled(), "the import button");
    await importButton(page).click();
    await until(async () => (await importButton(page).textContent()) === "正在导入…", "the busy import");
    for (const locator of [page.getByLabel("导入 gpt-5", { exact: true }), page.getByLabel("搜索模型"), page.getByRole("button", { name: "全选" }), page.getByLabel("联网搜索"), page.getByRole("button", { name: "上一步" })]) {
      assert.equal(await locator.isDisabled(), true);
    }
    const previewCount = previews(calls).length;
    releaseImport();
    await waitForTitle(page, "配置已写入，等待客户端重启");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "step-title");
    assert.deepEqual(calls.find(([n]) => n === "import_config")[1].input, previews(calls).at(-1));
    assert.equal(previews(calls).length, previewCount);
    assert.equal(await page.locator(".success-content > p").first().textContent(), "Codex 桌面版 · 已保存中转站和所选模型");
    assert.deepEqual(await page.locator(".result-summary dd").allTextContents(), ["quillmark", "gpt-5-mini", "3 个"]);
    assert.deepEqual(await page.locator(".result-models span").allTextContents(), result.selectedModels);
    assert.deepEqual(await page.locator(".activation-guide li").allTextContents(), result.nextSteps);
    assert.equal(await page.locator(".activation-guide > p").last().textContent(), "已验证配置写入；尚未验证客户端实际发出请求。");
    assert.equal(await page.locator(".success-content details summary").textContent(), "兼容性提示");
    assert.equal(await page.locator(".card-actions .action-hint").textContent(), "原配置已备份");
    assert.equal(await page.locator(".stepper-item.complete").count(), 4);
    assert.equal(await page.locator(".stepper button:enabled").count(), 0);
    assert.equal(calls.filter(([n]) => n === "app_status").length, 2);
    assert.equal(await page.locator(".below-card .text-button").textContent(), "恢复 Codex 桌面版 配置");
    await page.getByRole("button", { name: "配置另一个客户端" }).click();
    await waitForTitle(page, "选择中转站");
    await page.getByRole("button", { name: "下一步" }).click();
    assert.equal(await page.locator(".edition-option.is-selected input").getAttribute("value"), "codex-desktop");
    await page.getByRole("button", { name: "下一步" }).click();
    assert.equal(await page.locator("#api-key").inputValue(), "");
    assert.equal(await page.getByRole("button", { name: /4\s*选择模型/ }).isDisabled(), true);
    await finish();
  });

  it("keeps what takes focus in view at 200 % zoom in an 800x600 window: each heading, the result's too, and the key field after a failure", async () => {
    const { page, finish } = await open(
      {
        app_status: { ok: statusOf() },
        discover_models: (_args, n) => (n === 1 ? { err: "密钥无效。" } : { ok: discoveryOf(sampleModels) }),
        preview_config: { ok: report("ok") },
        import_config: { ok: { model: "gpt-5", selectedModels: ["gpt-5"], nextSteps: ["完全退出 Codex 桌面应用，再重新打开。"], warnings: [] } },
      },
      { viewport: { width: 400, height: 300 }, zoom: 2 },
    );
    const focusInView = async (expected, after) => {
      await focusIs(page, expected, after);
      const { top, bottom, view } = await page.evaluate(() => {
        const box = document.activeElement.getBoundingClientRect();
        return { top: box.top, bottom: box.bottom, view: window.innerHeight };
      });
      assert.ok(top >= 0 && bottom <= view, `${after}: ${expected} lies at ${top}–${bottom} of a ${view}-pixel view`);
    };
    await focusInView("#step-title", "the first screen");
    for (const heading of ["选择要导入的客户端", "输入你的 API 密钥"]) {
      await page.getByRole("button", { name: "下一步" }).click();
      await waitForTitle(page, heading);
      await focusInView("#step-title", heading);
    }
    // The busy button takes focus where it is; the failure gives it back to the key field.
    await page.fill("#api-key", "sk-zoom");
    await page.getByRole("button", { name: "获取可用模型" }).press("Enter");
    await page.locator(".feedback-area [role=alert]").waitFor();
    await focusInView("#api-key", "a failed fetch");
    await page.screenshot({ path: join(artifactDir, "key-failed-zoom-200.png") });
    await page.locator("#api-key").press("Enter");
    await waitForTitle(page, "选择要导入的模型");
    await focusInView("#step-title", "选择要导入的模型");
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await until(async () => await importButton(page).isEnabled(), "the import button");
    await importButton(page).press("Enter");
    await waitForTitle(page, "配置已写入，等待客户端重启");
    await focusInView("#step-title", "配置已写入，等待客户端重启");
    await page.screenshot({ path: join(artifactDir, "result-zoom-200.png") });
    await finish();
  });

  it("keeps the step on a refused import and the result on a failed status refresh", async () => {
    const { page, finish } = await open({
      app_status: (_args, n) => (n === 1 ? { ok: statusOf() } : { err: "状态坏了" }),
      discover_models: { ok: discoveryOf(sampleModels) },
      preview_config: { ok: report("ok") },
      import_config: (_args, n) => (n === 1 ? { err: "模型列表已过期，请重新获取可用模型。" } : { ok: { model: "gpt-5", selectedModels: ["gpt-5"], nextSteps: [], warnings: [] } }),
    });
    await toModels(page);
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await until(async () => await importButton(page).isEnabled(), "the import button");
    await importButton(page).click();
    const alert = page.locator(".feedback-area [role=alert] span");
    await alert.waitFor();
    assert.equal(await alert.textContent(), "模型列表已过期，请重新获取可用模型。");
    assert.equal(await page.getByLabel("导入 gpt-5", { exact: true }).isChecked(), true);
    assert.equal(await importButton(page).isEnabled(), true);
    await importButton(page).click();
    await waitForTitle(page, "配置已写入，等待客户端重启");
    await until(async () => (await alert.textContent().catch(() => "")) === "配置已导入，但状态刷新失败。请重新打开应用查看备份。", "the refresh sentence");
    assert.equal(await page.locator(".success-content details").count(), 0);
    await finish();
  });

  it("a restore from the header while the result is shown starts over on the restored entry", async () => {
    const points = [{ client: "codex", available: true, pending: false, createdAt: 1, files: [{ modifiedSinceImport: false }], reviewId: "r-9", error: null }];
    const { page, calls, finish } = await open({
      app_status: { ok: statusOf() },
      discover_models: { ok: discoveryOf(sampleModels) },
      preview_config: { ok: report("ok") },
      import_config: { ok: { model: "gpt-5", selectedModels: ["gpt-5"], nextSteps: ["重启。"], warnings: [] } },
      restore_points: { ok: points },
      restore_config: { ok: { client: "codex", restoredFiles: 2, safetyBackupPath: "/x", wasPending: false } },
    });
    await toModels(page, { entry: "终端版" });
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await until(async () => await importButton(page).isEnabled(), "the import button");
    await importButton(page).click();
    await waitForTitle(page, "配置已写入，等待客户端重启");
    await page.getByRole("button", { name: "恢复原配置" }).click();
    const dialog = page.getByRole("dialog", { name: "恢复原配置" });
    assert.equal(await page.inputValue("#restore-client"), "codex");
    await dialog.getByRole("button", { name: "恢复", exact: true }).click();
    await dialog.getByRole("heading", { name: "已恢复" }).waitFor();
    assert.equal(await dialog.locator(".restore-complete p").textContent(), "重新打开 Codex · 桌面与终端 即可生效。");
    await dialog.getByRole("button", { name: "完成" }).click();
    await waitForTitle(page, "选择中转站");
    assert.equal(await page.locator(".notice-success").textContent(), "已恢复 Codex 桌面版 导入前的配置。");
    assert.deepEqual(calls.find(([n]) => n === "restore_config")[1], { client: "codex", reviewId: "r-9", overwriteModified: false });
    await page.getByRole("button", { name: "下一步" }).click();
    assert.equal(await page.locator(".edition-option.is-selected input").getAttribute("value"), "codex-desktop");
    await finish();
  });

  it("stays disabled while the entry's last import is pending, even with a clean preview", async () => {
    const { page, finish } = await open({
      app_status: { ok: statusOf({ "codex-desktop": { hasBackup: true, pending: true } }) },
      discover_models: { ok: discoveryOf(sampleModels) },
      preview_config: { ok: report("ok") },
    });
    await toModels(page);
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await page.locator(".preview-summary").waitFor();
    assert.equal(await importButton(page).isDisabled(), true);
    assert.equal(await page.locator(".feedback-area [role=alert]").first().textContent(), "上次导入被中断，请先通过下方入口恢复配置。");
    await finish();
  });
});

describe("hostile station text", () => {
  const long = "x".repeat(500);
  const hostile = [
    { id: '<img src=x onerror="window.__owned=1">', name: "<b>bold</b><script>window.__owned=2</script>" },
    { id: long, name: long },
    { id: "rtl-model", name: "\u202eإصدار النموذج العربي\u202c مع نص طويل جدا لاختبار الاتجاه" },
    { id: "anthropic/claude-sonnet-4-5", name: "名称".repeat(80) },
  ];
  const many = Array.from({ length: 5000 }, (_, i) => ({ id: `bulk-${i}`, name: `Bulk model ${i}` }));

  for (const viewport of [{ width: 380, height: 620 }, { width: 740, height: 800 }]) {
    it(`is shown as text and lays out without overflow at ${viewport.width}x${viewport.height}`, async () => {
      const ids = hostile.map((m) => m.id);
      let answeredAt = 0;
      const { page, finish } = await open(
        {
          app_status: { ok: statusOf() },
          discover_models: () => {
            answeredAt = Date.now();
            return { ok: discoveryOf([...hostile, ...many]) };
          },
          preview_config: { ok: report(`<i>摘要</i> ${long}`, { warnings: [`<u>警告</u>${long}`], details: [long] }) },
          import_config: { ok: { model: long, selectedModels: ids, nextSteps: [`<a href="x">${long}</a>`], warnings: [long] } },
        },
        { viewport },
      );
      await page.getByRole("button", { name: "下一步" }).click();
      await page.getByRole("button", { name: "下一步" }).click();
      await page.fill("#api-key", "sk-hostile");
      await page.getByRole("button", { name: "获取可用模型" }).click();
      await page.locator(".model-row").first().waitFor();
      const rendered = Date.now() - answeredAt;
      console.log(`the 5,004-row list was on screen ${rendered} ms after the answer (${viewport.width}x${viewport.height})`);
      assert.equal(await page.locator(".model-row").first().getAttribute("aria-setsize"), "5004");
      // One more tick, in the middle of the list, redraws one row: measured from the click to the new summary.
      await page.locator(".model-list").evaluate((list) => (list.scrollTop = list.scrollHeight / 2));
      await page.waitForFunction(() => [...document.querySelectorAll(".model-row")].some((row) => Number(row.dataset.index) > 1000));
      const label = await page.getByLabel(/^导入 bulk-\d+$/).nth(10).getAttribute("aria-label");
      const middle = page.getByLabel(label, { exact: true });
      const tick = Date.now();
      await middle.check();
      await page.locator(".selection-summary strong").first().filter({ hasText: "1" }).waitFor();
      console.log(`a tick in the 5,004-row list took ${Date.now() - tick} ms`);
      await middle.uncheck();
      await page.locator(".model-list").evaluate((list) => (list.scrollTop = 0));
      assert.equal(await page.locator(".model-list img, .model-list b, .model-list script").count(), 0);
      assert.equal(await page.locator(".model-row").first().locator(".model-name").textContent(), hostile[0].name + hostile[0].id);
      for (const id of ids) await page.getByLabel(`导入 ${id}`, { exact: true }).check();
      await page.getByRole("button", { name: `将 ${long} 设为默认模型` }).click();
      await page.locator(".preview-summary").waitFor();
      await page.locator(".preview-report summary").click();
      assert.equal(await page.locator(".capability-review i, .capability-review u").count(), 0);
      await assertNoOverflow(page, "model step");
      const search = Date.now();
      await page.getByLabel("搜索模型").fill("bulk-4999");
      await page.locator(".model-row").first().waitFor();
      console.log(`filtering 5,004 models took ${Date.now() - search} ms`);
      await page.getByLabel("搜索模型").fill("");
      await shot(page, `hostile-models-${viewport.width}`);
      await page.locator(".card-actions .primary-button").click();
      await waitForTitle(page, "配置已写入，等待客户端重启");
      await page.locator(".success-content details summary").click();
      assert.equal(await page.locator(".success-content a, .success-content img").count(), 0);
      assert.equal(await page.evaluate(() => window.__owned), undefined);
      await assertNoOverflow(page, "result screen");
      await shot(page, `hostile-result-${viewport.width}`);
      await finish();
    });
  }

  // One letter under a tall stack of marks, above and below, in the name and in the id beneath it: 32
  // marks, as many as the text shaper stacks on one letter, in far fewer bytes than a model id may hold.
  const stacked = (letter) => letter + "\u0301\u0316".repeat(16);
  const marked = { id: stacked("m"), name: stacked("N") };
  for (const theme of ["light", "dark"]) {
    it(`keeps stacked marks inside their row in the ${theme} theme`, async () => {
      assert.ok(Buffer.byteLength(marked.id) < 200);
      const { page, finish } = await open(
        {
          app_status: { ok: statusOf() },
          discover_models: { ok: discoveryOf([{ id: "gpt-5", name: "GPT-5" }, marked, { id: "gpt-5-mini", name: "gpt-5-mini" }]) },
          preview_config: { ok: report("ok") },
        },
        { theme },
      );
      await toModels(page);
      const rows = page.locator(".model-row");
      // The pixels wholly inside a row, none of its neighbour's.
      const inside = async (row) => {
        const box = await row.boundingBox();
        const [top, bottom] = [Math.ceil(box.y), Math.floor(box.y + box.height)];
        return page.screenshot({ clip: { x: box.x, y: top, width: box.width, height: bottom - top } });
      };
      const neighbours = () => Promise.all([inside(rows.nth(0)), inside(rows.nth(2))]);
      const shown = await neighbours();
      // The rows above and below look the same with the marked row's text hidden: none of it paints
      // there. A repaint may shift the edge of a shape by a shade, a mark's stroke differs far more.
      const text = rows.nth(1).locator("label");
      await text.evaluate((label) => (label.style.visibility = "hidden"));
      const hidden = await neighbours();
      await text.evaluate((label) => (label.style.visibility = ""));
      const marksIn = (a, b) => {
        const [before, after] = [pixelsOf(a), pixelsOf(b)];
        assert.equal(before.data.length, after.data.length);
        let count = 0;
        for (let i = 0; i < before.data.length; i++) if (Math.abs(before.data[i] - after.data[i]) > 40) count++;
        return count;
      };
      assert.equal(marksIn(shown[0], hidden[0]), 0, "the row above shows none of the marks");
      assert.equal(marksIn(shown[1], hidden[1]), 0, "the row below shows none of the marks");
      // The whole id stays where the page gives it in full: the check box's name and the default's title.
      await page.getByLabel(`导入 ${marked.id}`, { exact: true }).check();
      assert.equal(await page.locator(".default-summary strong").getAttribute("title"), marked.id);
      await page.locator(".preview-summary").waitFor();
      await shot(page, `marked-models-${theme}`);
      await finish();
    });
  }
});

// What has keyboard focus, in a form a failure message can show: never the page body.
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return "body";
    const label = el.getAttribute("aria-label") ?? el.textContent.trim();
    return el.id ? `#${el.id}` : `${el.tagName.toLowerCase()} ${label}`;
  });
const focusIs = async (page, expected, after) => assert.equal(await focused(page), expected, `focus after ${after}`);
// An answer that waits until the test releases it with {ok} or {err}.
function held() {
  const waiting = [];
  return {
    answer: () => new Promise((resolve) => waiting.push(resolve)),
    count: () => waiting.length,
    release: (answer) => waiting.shift()(answer),
  };
}

describe("focus", () => {
  it("stays on the step while models are fetched or imported, and comes back after failures and notices", async () => {
    const discovery = held();
    const importing = held();
    const { page, calls, finish } = await open({
      app_status: { ok: statusOf() },
      discover_models: discovery.answer,
      preview_config: { ok: report("ok") },
      import_config: importing.answer,
    });
    const notice = page.locator(".feedback-area [role=alert] span");
    const closeNotice = () => page.getByRole("button", { name: "关闭提示" }).click();
    await focusIs(page, "#step-title", "the first render");
    await page.getByRole("button", { name: "下一步" }).click();
    await focusIs(page, "#step-title", "下一步 to the client step");
    await page.getByRole("button", { name: "下一步" }).click();
    await focusIs(page, "#step-title", "下一步 to the key step");

    // Enter in the key field: the field is disabled while the fetch runs, the busy button holds focus.
    await page.fill("#api-key", "sk-focus");
    await page.locator("#api-key").press("Enter");
    await until(() => discovery.count() === 1, "the first fetch");
    const fetchButton = page.locator(".card-actions .primary-button");
    assert.equal(await fetchButton.textContent(), "正在获取模型…");
    assert.equal(await fetchButton.getAttribute("aria-disabled"), "true");
    assert.equal(await page.locator("#api-key").isDisabled(), true);
    await focusIs(page, "button 正在获取模型…", "Enter in the key field");
    // The busy button ignores presses.
    await fetchButton.click({ force: true });
    await fetchButton.press("Enter");
    discovery.release({ err: "密钥无效。" });
    await notice.waitFor();
    assert.equal(calls.filter(([n]) => n === "discover_models").length, 1);
    await focusIs(page, "#api-key", "a failed fetch");
    await closeNotice();
    await focusIs(page, "#api-key", "closing the fetch's notice");

    // A click on the button: focus stays on it while busy, and the model step opens on its heading.
    await page.getByRole("button", { name: "获取可用模型" }).click();
    await until(() => discovery.count() === 1, "the second fetch");
    await focusIs(page, "button 正在获取模型…", "a click on the fetch button");
    discovery.release({ ok: discoveryOf(sampleModels) });
    await waitForTitle(page, "选择要导入的模型");
    await focusIs(page, "#step-title", "the model step opening");
    await page.getByRole("button", { name: "上一步" }).click();
    await focusIs(page, "#step-title", "上一步 to the key step");
    await page.getByRole("button", { name: /4\s*选择模型/ }).click();
    await focusIs(page, "#step-title", "the stepper to the model step");

    // The import keeps focus on its busy button; a refusal leaves it there, and so does closing its notice.
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await until(async () => await importButton(page).isEnabled(), "the import button");
    await importButton(page).click();
    await until(() => importing.count() === 1, "the first import");
    assert.equal(await importButton(page).getAttribute("aria-disabled"), "true");
    await focusIs(page, "button 正在导入…", "a click on the import button");
    importing.release({ err: "模型列表已过期，请重新获取可用模型。" });
    await notice.waitFor();
    await focusIs(page, "button 导入 Codex 桌面版", "a refused import");
    await closeNotice();
    await focusIs(page, "button 导入 Codex 桌面版", "closing the import's notice");
    await importButton(page).press("Enter");
    await until(() => importing.count() === 1, "the second import");
    await focusIs(page, "button 正在导入…", "Enter on the import button");
    importing.release({ ok: { model: "gpt-5", selectedModels: ["gpt-5"], nextSteps: [], warnings: [] } });
    await waitForTitle(page, "配置已写入，等待客户端重启");
    await focusIs(page, "#step-title", "the result screen");
    await page.getByRole("button", { name: "配置另一个客户端" }).click();
    await focusIs(page, "#step-title", "配置另一个客户端");
    await finish();
  });

  it("goes to the step's heading when a notice about no control closes, and to the key field outside the shell", async () => {
    const failing = await open({ app_status: { err: "坏了" } });
    await failing.page.locator(".feedback-area [role=alert]").waitFor();
    await failing.page.getByRole("button", { name: "关闭提示" }).click();
    await focusIs(failing.page, "#step-title", "closing the start-up notice");
    await failing.finish();

    const preview = await openPage(run.browser, run.host.origin);
    await preview.page.getByRole("button", { name: "下一步" }).click();
    await preview.page.getByRole("button", { name: "下一步" }).click();
    await preview.page.fill("#api-key", "sk-preview");
    await preview.page.getByRole("button", { name: "获取可用模型" }).click();
    await preview.page.getByRole("button", { name: "关闭提示" }).click();
    await focusIs(preview.page, "#api-key", "closing the preview's notice");
    await preview.finish();
  });

  it("goes to the step's heading when a dialog closes after the step has hidden the control that opened it", async () => {
    const discovery = held();
    const { page, finish } = await open({ app_status: { ok: statusOf() }, discover_models: discovery.answer });
    await page.getByRole("button", { name: "下一步" }).click();
    await page.getByRole("button", { name: "下一步" }).click();
    await page.fill("#api-key", "sk-about");
    await page.getByRole("button", { name: "获取可用模型" }).click();
    await until(() => discovery.count() === 1, "the fetch");
    // About opens from the footer, which the model step does not show.
    await page.locator(".version-button").click();
    const about = page.getByRole("dialog", { name: "quillmark" });
    await about.waitFor();
    discovery.release({ ok: discoveryOf(sampleModels) });
    await waitForTitle(page, "选择要导入的模型");
    assert.equal(await page.locator(".version-button").isVisible(), false);
    await page.keyboard.press("Escape");
    await about.waitFor({ state: "detached" });
    await focusIs(page, "#step-title", "closing About over the model step");
    await page.keyboard.press("Tab");
    await focusIs(page, "input 搜索模型", "Tab after closing About");
    await finish();
  });
});

// Focus as each drawn frame shows it: when the control that has focus goes away with the screen it
// stood on, focus must already be on the next screen's title when the browser draws that screen.
describe("focus in every frame", () => {
  it("never rests on the page body while Enter opens the model step and then the result screen", async () => {
    const discovery = held();
    const importing = held();
    const { page, finish } = await open(
      { app_status: { ok: statusOf() }, discover_models: discovery.answer, preview_config: { ok: report("ok") }, import_config: importing.answer },
      { viewport: { width: 380, height: 620 } },
    );
    await page.getByRole("button", { name: "下一步" }).click();
    await page.getByRole("button", { name: "下一步" }).click();
    await page.fill("#api-key", "sk-frames");
    const focusSeen = await recordFocus(page);
    await page.locator("#api-key").press("Enter");
    await until(() => discovery.count() === 1, "the fetch");
    discovery.release({ ok: discoveryOf(sampleModels) });
    await waitForTitle(page, "选择要导入的模型");
    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await until(async () => await importButton(page).isEnabled(), "the import button");
    await importButton(page).press("Enter");
    await until(() => importing.count() === 1, "the import");
    importing.release({ ok: { model: "gpt-5", selectedModels: ["gpt-5"], nextSteps: ["重启。"], warnings: [] } });
    await waitForTitle(page, "配置已写入，等待客户端重启");
    // Two more frames, for whatever the page still does after drawing the result.
    for (let i = 0; i < 2; i++) await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const seen = await focusSeen();
    assert.equal(seen.includes("body"), false, `focus never on the page body: ${seen.join(" → ")}`);
    for (const busy of ["button 正在获取模型… (busy)", "button 正在导入… (busy)"]) {
      assert.equal(seen[seen.indexOf(busy) + 1], "#step-title", `from ${busy}: ${seen.join(" → ")}`);
    }
    assert.equal(seen.at(-1), "#step-title");
    await shot(page, "focus-result-380x620");
    await finish();
  });
});

// The two presses of one double click: the first on `first`; the second, with the click count of a
// double click and `pause` ms later, on `second` (by default the same button) as it stands once the
// first has acted, which is where the page's own change may have put another step's button under the
// pointer; with `second` null, at the point of the first press.
async function doubleClick(page, first, second = first, pause = 0) {
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
  };
  const [x, y] = await centre(first);
  await page.mouse.click(x, y, { clickCount: 1 });
  if (pause > 0) await new Promise((r) => setTimeout(r, pause));
  const [x2, y2] = second === null ? [x, y] : await centre(second);
  await page.mouse.move(x2, y2);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
}
const title = (page) => page.locator("#step-title").textContent();

// Where a double click's second press lands once its first has changed the screen: each case gets
// to its screen (with `stations` stored, the second of them chosen), then double-clicks `button`; the
// second press must reach nothing on the new screen, which shows `title` (and the dialog headed
// `dialog`), with `station` chosen and only `calls` made.
const customStations = ["a", "b", "c"].map((n) => ({ id: `custom-${n}`, name: `站点 ${n}`, baseUrl: `https://${n}.station.localhost` }));
const restorePoints = [{ client: "codex", available: true, pending: false, createdAt: 1, files: [{ modifiedSinceImport: false }], reviewId: "r-2", error: null }];
const screenChanges = [
  {
    name: "上一步 on the client step",
    reach: (page) => page.getByRole("button", { name: "下一步" }).click(),
    button: (page) => page.getByRole("button", { name: "上一步" }),
    title: "选择中转站",
    stations: customStations,
    station: "b.station.localhost",
    calls: [],
  },
  {
    name: "下一步 on the station step, with a backup to restore",
    reach: async () => {},
    button: (page) => page.getByRole("button", { name: "下一步" }),
    second: (page) => page.locator(".below-card .text-button"),
    title: "选择要导入的客户端",
    calls: [],
  },
  {
    name: "获取可用模型 with a station that answers at once",
    reach: async (page) => {
      await page.getByRole("button", { name: "下一步" }).click();
      await page.getByRole("button", { name: "下一步" }).click();
      await page.fill("#api-key", "sk-double");
    },
    button: (page) => page.locator(".card-actions .primary-button"),
    second: (page) => page.locator(".model-row label").first(),
    title: "选择要导入的模型",
    calls: ["discover_models"],
  },
  {
    name: "保存并选择 in the station dialog",
    reach: async (page) => {
      await page.getByRole("button", { name: /添加其他中转站/ }).click();
      await page.fill("#station-name", "新站");
      await page.fill("#station-url", "https://new.station.localhost");
    },
    button: (page) => page.getByRole("dialog").getByRole("button", { name: "保存并选择" }),
    title: "选择中转站",
    station: "new.station.localhost",
    calls: [],
  },
  {
    name: "恢复 in the restore dialog",
    reach: async (page) => {
      await page.getByRole("button", { name: "恢复原配置" }).click();
      await page.locator("#restore-client").waitFor();
    },
    button: (page) => page.getByRole("dialog").getByRole("button", { name: "恢复", exact: true }),
    title: "选择中转站",
    dialog: "已恢复",
    calls: ["restore_config", "app_status"],
  },
];
const doubleClickViewports = [
  { width: 740, height: 800 },
  { width: 800, height: 600 },
  { width: 1280, height: 800 },
];

// Playwright's double click (pause 0), or a first click and, `pause` ms later, the second press of
// the double click: at the same point, or on `second` as the new screen shows it, for a layout that
// puts that control under the pointer.
async function doubleClickAfter(page, first, pause, second = null) {
  if (pause === 0) return first.dblclick();
  await first.scrollIntoViewIfNeeded();
  return doubleClick(page, first, second, pause);
}

const stationsStored = (custom) =>
  custom.length === 0 ? {} : { "quillmark.stations.v1": JSON.stringify({ version: 1, selected: custom[1].id, custom }) };
// The chosen station as the page stored it: its address, without the scheme.
const chosenStation = (page) =>
  page.evaluate(() => {
    const store = JSON.parse(localStorage.getItem("quillmark.stations.v1") ?? "null");
    const chosen = store?.custom.find((station) => station.id === store.selected);
    return chosen ? new URL(chosen.baseUrl).host : "api.quillmark.dev";
  });

describe("double click", () => {
  it("moves one step per double click on every button that moves between steps", async () => {
    const { page, calls, finish } = await open({
      app_status: { ok: statusOf() },
      discover_models: { ok: discoveryOf(sampleModels) },
      preview_config: { ok: report("ok") },
      import_config: { ok: { model: "gpt-5", selectedModels: ["gpt-5"], nextSteps: [], warnings: [] } },
    });
    const next = page.getByRole("button", { name: "下一步" });
    const back = page.getByRole("button", { name: "上一步" });
    const primary = page.locator(".card-actions .primary-button");
    // A real double click first: both presses where the pointer is.
    await next.dblclick();
    assert.equal(await title(page), "选择要导入的客户端", "a double click on the station step's 下一步");
    await back.dblclick();
    assert.equal(await title(page), "选择中转站", "a double click on 上一步");

    await doubleClick(page, next);
    assert.equal(await title(page), "选择要导入的客户端", "下一步 on the station step");
    // With a key typed earlier, the key step's fetch button is live under the second press.
    await next.click();
    await page.fill("#api-key", "sk-double");
    await back.click();
    await doubleClick(page, next, primary);
    assert.equal(await title(page), "输入你的 API 密钥", "下一步 on the client step");
    assert.equal(calls.filter(([n]) => n === "discover_models").length, 0);
    await doubleClick(page, back);
    assert.equal(await title(page), "选择要导入的客户端", "上一步 on the key step");
    await page.getByRole("button", { name: /3\s*API 密钥/ }).dblclick();
    assert.equal(await title(page), "输入你的 API 密钥", "a stepper button");

    await primary.dblclick();
    await waitForTitle(page, "选择要导入的模型");
    assert.equal(calls.filter(([n]) => n === "discover_models").length, 1, "获取可用模型 fetches once");
    await doubleClick(page, back);
    assert.equal(await title(page), "输入你的 API 密钥", "上一步 on the model step");
    await page.getByRole("button", { name: /4\s*选择模型/ }).click();

    await page.getByLabel("导入 gpt-5", { exact: true }).check();
    await until(async () => await primary.isEnabled(), "the import button");
    // The import answers at once, so the second press meets the result screen's button.
    const again = page.getByRole("button", { name: "配置另一个客户端" });
    await doubleClick(page, primary, again);
    assert.equal(await title(page), "配置已写入，等待客户端重启", "the import button");
    assert.equal(calls.filter(([n]) => n === "import_config").length, 1);
    await doubleClick(page, again, next);
    assert.equal(await title(page), "选择中转站", "配置另一个客户端");
    // Keyboard presses are one action each, however quick.
    await next.press("Enter");
    await next.press("Enter");
    assert.equal(await title(page), "输入你的 API 密钥", "two Enter presses");
    await finish();
  });

  it("lets the second press of a double click on 清空搜索 reach nothing in the list that takes its place", async () => {
    for (const viewport of doubleClickViewports.slice(0, 2)) {
      for (const count of [8, 300]) {
        const models = Array.from({ length: count }, (_, i) => ({ id: `model-${String(i + 1).padStart(4, "0")}`, name: `Model ${i + 1}` }));
        for (const pause of [0, 250]) {
          const label = `${count} models at ${viewport.width}x${viewport.height}, ${pause === 0 ? "Playwright's double click" : `second press ${pause} ms later`}`;
          const { page, calls, finish } = await open(
            { app_status: { ok: statusOf() }, discover_models: { ok: discoveryOf(models) }, preview_config: { ok: report("ok") } },
            { viewport },
          );
          await toModels(page);
          await page.getByLabel("搜索模型").fill("zzz");
          const clear = page.getByRole("button", { name: "清空搜索" });
          await clear.scrollIntoViewIfNeeded();
          const box = await clear.boundingBox();
          const point = [box.x + box.width / 2, box.y + box.height / 2];
          await doubleClickAfter(page, clear, pause);
          await new Promise((r) => setTimeout(r, 100));
          // The list took the empty result's place: a row lies where both presses were.
          const under = () => page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest(".model-row")?.dataset.index ?? null, point);
          const row = await under();
          assert.notEqual(row, null, `${label}: a row under the pointer`);
          assert.equal(await page.getByLabel("搜索模型").inputValue(), "", `${label}: the search`);
          assert.equal(await page.locator(".model-row.is-checked").count(), 0, `${label}: the ticks`);
          assert.equal(calls.filter(([n]) => n === "preview_config").length, 0, `${label}: the previews`);
          await focusIs(page, "input 搜索模型", label);
          // The list still takes a single click at that point.
          await page.mouse.click(...point);
          assert.equal(await page.locator(`.model-row[data-index="${row}"] input`).isChecked(), true, `${label}: a single click`);
          await finish();
        }
      }
    }
  });

  for (const viewport of doubleClickViewports) {
    it(`lets the second press of a double click reach nothing on the screen the first opened, at ${viewport.width}x${viewport.height}`, async () => {
      for (const change of screenChanges) {
        for (const pause of [0, 250]) {
          const label = `${change.name}, ${pause === 0 ? "Playwright's double click" : `second press ${pause} ms later`}`;
          const { page, calls, finish } = await open(
            {
              app_status: { ok: statusOf({ "codex-desktop": { hasBackup: true } }) },
              discover_models: { ok: discoveryOf(sampleModels) },
              restore_points: { ok: restorePoints },
              restore_config: { ok: { client: "codex", restoredFiles: 1, safetyBackupPath: "/x", wasPending: false } },
            },
            { viewport, stored: stationsStored(change.stations ?? []) },
          );
          await change.reach(page);
          const before = calls.length;
          await doubleClickAfter(page, change.button(page), pause, change.second?.(page) ?? null);
          await waitForTitle(page, change.title);
          if (change.dialog) await page.getByRole("heading", { name: change.dialog }).waitFor();
          await until(() => calls.length >= before + change.calls.length, `${label}: the calls`);
          // Whatever the second press met had time to answer.
          await new Promise((r) => setTimeout(r, 100));
          assert.deepEqual(calls.slice(before).map(([name]) => name), change.calls, `${label}: the calls`);
          assert.equal(await title(page), change.title, `${label}: the step`);
          assert.equal(await page.locator("dialog[open]").count(), change.dialog ? 1 : 0, `${label}: the dialogs`);
          assert.equal(await page.locator(".model-row.is-checked, .default-model").count(), 0, `${label}: the ticks`);
          assert.equal(await chosenStation(page), change.station ?? "api.quillmark.dev", `${label}: the chosen station`);
          if (pause !== 0) await shot(page, `double-click-${screenChanges.indexOf(change) + 1}-${viewport.width}x${viewport.height}`);
          if (change === screenChanges[0]) {
            // The new screen still takes a single click and the keyboard.
            const add = page.getByRole("button", { name: /添加其他中转站/ });
            await add.click();
            await page.getByRole("dialog").getByRole("button", { name: "取消" }).click();
            await add.press("Enter");
            await page.getByRole("dialog").waitFor();
          }
          await finish();
        }
      }
    });
  }
});

describe("restore while running", () => {
  for (const theme of ["light", "dark"]) {
    it(`shows the dialog's close button as unavailable in the ${theme} theme and keeps focus in the dialog`, async () => {
      const restoring = held();
      const points = [{ client: "codex", available: true, pending: false, createdAt: 1, files: [{ modifiedSinceImport: false }], reviewId: "r-1", error: null }];
      const { page, finish } = await open(
        { app_status: { ok: statusOf() }, restore_points: { ok: points }, restore_config: restoring.answer },
        { theme },
      );
      await page.getByRole("button", { name: "恢复原配置" }).click();
      const dialog = page.getByRole("dialog", { name: "恢复原配置" });
      await dialog.locator("#restore-client").waitFor();
      const close = dialog.getByRole("button", { name: "关闭恢复窗口" });
      const cancel = dialog.getByRole("button", { name: "取消" });
      const look = (locator) => locator.evaluate((el) => ({ opacity: getComputedStyle(el).opacity, cursor: getComputedStyle(el).cursor }));
      assert.deepEqual(await look(close), { opacity: "1", cursor: "pointer" });

      await dialog.getByRole("button", { name: "恢复", exact: true }).click();
      await until(() => restoring.count() === 1, "the first restore");
      const busyButton = dialog.locator(".restore-actions .primary-button");
      assert.equal(await busyButton.textContent(), "正在恢复…");
      // The close button cannot be used and looks it: faded like 取消, with the arrow pointer.
      assert.equal(await close.isDisabled(), true);
      assert.deepEqual(await look(close), await look(cancel));
      assert.deepEqual(await look(close), { opacity: "0.5", cursor: "default" });
      await focusIs(page, "button 正在恢复…", "a click on 恢复");
      await close.hover({ force: true });
      assert.equal(await close.evaluate((el) => getComputedStyle(el).backgroundColor), "rgba(0, 0, 0, 0)");
      await shot(page, `restore-running-${theme}`);
      await page.keyboard.press("Escape");
      assert.equal(await dialog.isVisible(), true);

      restoring.release({ err: "另一个导入操作正在进行，请稍后重试。" });
      await dialog.getByRole("alert").waitFor();
      assert.deepEqual(await look(close), { opacity: "1", cursor: "pointer" });
      await focusIs(page, "button 重新检查", "a refused restore");
      await dialog.getByRole("button", { name: "重新检查" }).click();
      await dialog.locator("#restore-client").waitFor();
      assert.notEqual(await focused(page), "body");
      await dialog.getByRole("button", { name: "恢复", exact: true }).press("Enter");
      await until(() => restoring.count() === 1, "the second restore");
      await focusIs(page, "button 正在恢复…", "Enter on 恢复");
      restoring.release({ ok: { client: "codex", restoredFiles: 1, safetyBackupPath: "/x", wasPending: false } });
      await dialog.getByRole("heading", { name: "已恢复" }).waitFor();
      await focusIs(page, "button 完成", "a finished restore");
      await finish();
    });
  }
});
