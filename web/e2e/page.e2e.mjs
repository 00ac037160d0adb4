// Browser tests of the built page in Debian's Chromium. Each test gets its own browser context, so
// local storage starts empty unless the test seeds it.
import assert from "node:assert/strict";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it as nodeIt } from "node:test";
import { fileURLToPath } from "node:url";
import { addStation, artifactDir, launchBrowser, openPage as openServedPage } from "./harness.mjs";
import { startServer } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const distDir = resolve(process.env.QM_WEB_DIST ?? join(here, "..", "dist"));
const stationsKey = "quillmark.stations.v1";
const uuidId = /^custom-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// Every test is bounded on its own; the ctest entry bounds the whole run.
const it = (name, fn) => nodeIt(name, { timeout: 90_000 }, fn);

let server;
let browser;

before(async () => {
  server = await startServer(distDir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// A fake bridge, injected before the page's own scripts: it answers each command from a table
// ({ resolve } or { reject }, or a list of them used in turn) and records every call.
function installBridge(answers) {
  window.__calls = [];
  const used = {};
  window.__QUILLMARK__ = {
    invoke(name, args) {
      window.__calls.push([name, args]);
      let answer = answers[name];
      if (Array.isArray(answer)) {
        used[name] = (used[name] ?? 0) + 1;
        answer = answer[Math.min(used[name], answer.length) - 1];
      }
      if (!answer) return Promise.reject(new Error(`unexpected command ${name}`));
      return "reject" in answer ? Promise.reject(answer.reject) : Promise.resolve(answer.resolve);
    },
  };
}

const installed = { installed: true, version: "1.2.3", blocked: null, warnings: [] };
const pendingStatus = {
  clients: [
    { client: "codex-desktop", hasBackup: true, pending: true, compatibility: installed },
    { client: "claude", hasBackup: false, pending: false, compatibility: installed },
  ],
};

// Local storage that refuses every write of one key, as a full or blocked storage does.
function refuseWritesOf(key) {
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    if (k === key) throw new DOMException("full", "QuotaExceededError");
    return setItem.call(this, k, v);
  };
}

async function openPage({ viewport, stored, bridge, refuseWrites, reducedMotion, init } = {}) {
  const scripts = [];
  if (bridge) scripts.push([installBridge, bridge]);
  if (init) scripts.push([init]);
  if (refuseWrites) scripts.push([refuseWritesOf, refuseWrites]);
  return openServedPage(browser, server.origin, {
    viewport,
    stored,
    reducedMotion: reducedMotion ? "reduce" : "no-preference",
    timeout: 10_000,
    scripts,
  });
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const activeId = (page) => page.evaluate(() => document.activeElement?.id ?? "");
const hasFocus = (locator) => locator.evaluate((el) => el === document.activeElement);
// Opens the dialog once for each [opener, way, close] and closes it that way: focus must go back to the
// opener every time. `open` opens the dialog from the opener; `shown` waits until it can be closed.
async function assertFocusComesBack(dialog, trips, { open = (opener) => opener.click(), shown = () => dialog.waitFor() } = {}) {
  for (const [opener, way, close] of trips) {
    await open(opener);
    await shown();
    await close(dialog);
    await dialog.waitFor({ state: "detached" });
    assert.equal(await hasFocus(opener), true, way);
  }
}
const focusedStation = (page) =>
  page.evaluate(() => (document.activeElement?.matches(".station-row input") ? document.activeElement.value : ""));
const customStations = (count) =>
  Array.from({ length: count }, (_, i) => ({ id: `custom-${i}`, name: `Station ${i}`, baseUrl: `https://s${i}.example.com` }));

// Where the focus ring inside the station list lies against the list's visible part: a focused radio's
// ring is drawn around its row, an edit button's around the button.
const focusedRowInList = (page) =>
  page.evaluate(() => {
    const list = document.querySelector(".station-list");
    const focused = document.activeElement;
    if (!focused?.closest(".station-row")) return { focused: false };
    const row = focused.matches("input") ? focused.closest(".station-row") : focused;
    const box = list.getBoundingClientRect();
    const view = {
      top: box.top + list.clientTop,
      left: box.left + list.clientLeft,
      bottom: box.top + list.clientTop + list.clientHeight,
      right: box.left + list.clientLeft + list.clientWidth,
    };
    const style = getComputedStyle(row);
    const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
    const r = row.getBoundingClientRect();
    const slack = 0.5;
    return {
      focused: true,
      ringDrawn: style.outlineStyle !== "none" && reach > 0,
      ringInside:
        r.top - reach >= view.top - slack &&
        r.bottom + reach <= view.bottom + slack &&
        r.left - reach >= view.left - slack &&
        r.right + reach <= view.right + slack,
    };
  });

// Whether the chosen station's row is wholly inside the visible part of the list.
const selectedRowVisible = (page) =>
  page.evaluate(() => {
    const list = document.querySelector(".station-list");
    const row = list.querySelector(".station-row.is-selected");
    const box = list.getBoundingClientRect();
    const top = box.top + list.clientTop;
    const r = row.getBoundingClientRect();
    return r.top >= top - 0.5 && r.bottom <= top + list.clientHeight + 0.5;
  });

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
    assert.equal(await page.getByRole("button", { name: "获取可用模型" }).isDisabled(), true);
    await page.fill("#api-key", "sk-preview");
    await page.getByRole("button", { name: "获取可用模型" }).click();
    assert.equal(await page.locator(".feedback-area [role=alert] span").textContent(), "这是界面预览，请在桌面应用中获取模型并导入。");
    assert.equal(await page.locator("#step-title").textContent(), "输入你的 API 密钥");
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

  it("recolours the station rows in one step, without a fade", async () => {
    const custom = [{ id: "custom-a", name: "Relay", baseUrl: "https://relay.example.com" }];
    const { page, finish } = await openPage({ stored: { [stationsKey]: JSON.stringify({ version: 1, selected: "custom-a", custom }) } });
    const look = () =>
      page.evaluate(async () => {
        // Two frames after the switch: far inside the rows' 0.15 s colour change, if one ran.
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const rows = [...document.querySelectorAll(".station-row, .add-station")].map((el) => {
          const style = getComputedStyle(el);
          return [style.backgroundColor, style.borderTopColor];
        });
        return { running: document.getAnimations().length, rows };
      });
    await page.getByRole("button", { name: "切换深色外观" }).click();
    const dark = await look();
    assert.equal(dark.running, 0, "no colour change runs after the switch");
    assert.deepEqual(dark.rows, [
      ["rgb(25, 27, 33)", "rgb(43, 45, 55)"],
      ["rgb(41, 37, 56)", "rgb(180, 164, 246)"],
      ["rgba(0, 0, 0, 0)", "rgb(43, 45, 55)"],
    ]);
    await page.getByRole("button", { name: "切换浅色外观" }).click();
    const light = await look();
    assert.equal(light.running, 0, "no colour change runs after the switch back");
    assert.deepEqual(light.rows[1], ["rgb(240, 237, 251)", "rgb(105, 88, 201)"]);
    await finish();
  });

  it("is on the page before its first frame, so a dark page never shows light", async () => {
    const { page, finish } = await openPage({
      stored: { "quillmark.theme": "dark" },
      init: () => {
        // Animation frames run just before the browser paints, so each one sees what a frame showed.
        window.__frames = [];
        const tick = () => {
          if (document.body) {
            window.__frames.push([
              document.documentElement.getAttribute("data-theme"),
              getComputedStyle(document.body).backgroundColor,
            ]);
          }
          if (window.__frames.length < 10) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      },
    });
    await page.waitForFunction(() => window.__frames.length >= 10);
    const frames = await page.evaluate(() => window.__frames);
    assert.deepEqual(new Set(frames.map((f) => f.join(" "))), new Set(["dark rgb(16, 17, 21)"]), JSON.stringify(frames));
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

  it("gives focus back to the control that opened the dialog, or to the saved row", async () => {
    const custom = [{ id: "custom-a", name: "Relay", baseUrl: "https://relay.example.com" }];
    const { page, finish } = await openPage({ stored: { [stationsKey]: JSON.stringify({ version: 1, selected: "quillmark", custom }) } });
    const add = page.getByRole("button", { name: /添加其他中转站/ });
    const edit = page.getByRole("button", { name: "编辑 Relay" });
    const ways = [
      ["取消", (dialog) => dialog.getByRole("button", { name: "取消" }).click()],
      ["its close button", (dialog) => dialog.getByRole("button", { name: "关闭站点设置" }).click()],
      ["Escape", () => page.keyboard.press("Escape")],
    ];
    const dialog = page.getByRole("dialog");
    const trips = [["add", add], ["edit", edit]].flatMap(([name, opener]) =>
      ways.map(([way, close]) => [opener, `${name} dialog closed by ${way}`, close]),
    );
    await assertFocusComesBack(dialog, trips, {
      open: async (opener) => {
        await opener.focus();
        await page.keyboard.press("Enter");
      },
      shown: async () => {
        await dialog.waitFor();
        assert.equal(await activeId(page), "station-name");
      },
    });

    // A save chooses the saved station, and focus goes to its row; a delete takes the opener's row
    // away, and focus goes to the station chosen instead.
    const saves = [
      [add, "Second", "https://second.example.com", "保存并选择", null],
      [edit, "Relay One", "https://relay.example.com", "保存修改", "custom-a"],
    ];
    for (const [opener, name, url, button, id] of saves) {
      await opener.click();
      await page.fill("#station-name", name);
      await page.fill("#station-url", url);
      await page.getByRole("dialog").getByRole("button", { name: button }).click();
      await page.getByRole("dialog").waitFor({ state: "detached" });
      const selected = JSON.parse(await stored(page, stationsKey)).selected;
      if (id) assert.equal(selected, id);
      assert.equal(await focusedStation(page), selected, button);
    }
    await page.getByRole("button", { name: "编辑 Second" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "删除" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.equal(await focusedStation(page), "quillmark");
    await finish();
  });

  it("keeps the chosen station and a focused row's ring in view inside the scrolling list", async () => {
    const { page, finish } = await openPage({
      stored: { [stationsKey]: JSON.stringify({ version: 1, selected: "custom-19", custom: customStations(20) }) },
    });
    assert.equal(await selectedRowVisible(page), true, "the last station, chosen, is in view on load");

    // Back from the add button: the last row's edit button, then the chosen station's radio; the
    // arrows then move along the rows, wrapping at both ends.
    await page.getByRole("button", { name: /添加其他中转站/ }).focus();
    const moves = ["Shift+Tab", "Shift+Tab", "ArrowDown", "ArrowUp", "ArrowUp", "ArrowDown"];
    for (const key of moves) {
      await page.keyboard.press(key);
      const where = await focusedRowInList(page);
      assert.deepEqual(where, { focused: true, ringDrawn: true, ringInside: true }, `after ${key}`);
    }
    await page.screenshot({ path: join(artifactDir, "station-list-focus-ring.png") });

    // A station saved from the dialog lands at the end of the list and is shown there.
    await page.locator(".station-list").evaluate((list) => (list.scrollTop = 0));
    await addStation(page, "Newest", "https://newest.example.com");
    assert.equal(await page.locator(".station-row").last().getAttribute("class"), "station-row is-selected");
    assert.equal(await selectedRowVisible(page), true, "the added station is in view");
    await page.screenshot({ path: join(artifactDir, "station-list-scrolled.png") });
    await finish();
  });

  it("answers an over-long name or address with its sentence instead of cutting it", async () => {
    const { page, finish } = await openPage();
    await page.getByRole("button", { name: /添加其他中转站/ }).click();
    const dialog = page.getByRole("dialog", { name: "添加中转站" });
    const longName = "中".repeat(33);
    const longUrl = `https://relay.example.com/${"a".repeat(2100)}`;
    const cases = [
      [longName, "https://relay.example.com", "请填写 1–32 个字符的站点名称。"],
      ["Relay", longUrl, "API 地址过长，请检查后重试。"],
    ];
    for (const [name, url, sentence] of cases) {
      await page.fill("#station-name", name);
      await page.fill("#station-url", url);
      assert.equal(await page.inputValue("#station-name"), name, "the name field keeps what was typed");
      assert.equal(await page.inputValue("#station-url"), url, "the address field keeps what was pasted");
      await dialog.getByRole("button", { name: "保存并选择" }).click();
      assert.equal(await dialog.getByRole("alert").textContent(), sentence);
    }
    assert.equal(await stored(page, stationsKey), null, "nothing was saved");
    await finish();
  });
  it("brings a refused save's sentence into view at 200 % zoom in an 800x600 window, adding and editing", async () => {
    const custom = [{ id: "custom-a", name: "Relay", baseUrl: "https://relay.example.com" }];
    const { page, finish } = await openServedPage(browser, server.origin, {
      viewport: { width: 400, height: 300 },
      zoom: 2,
      timeout: 10_000,
      stored: { [stationsKey]: JSON.stringify({ version: 1, selected: "quillmark", custom }) },
    });
    // Where the sentence lies against the part of the dialog that is shown, and which field has focus.
    const placeOf = () =>
      page.evaluate(() => {
        const dialog = document.querySelector("dialog[open]");
        const view = dialog.getBoundingClientRect();
        const top = Math.max(0, view.top + dialog.clientTop);
        const bottom = Math.min(window.innerHeight, view.top + dialog.clientTop + dialog.clientHeight);
        const box = dialog.querySelector("[role=alert]").getBoundingClientRect();
        return { shown: box.top >= top - 0.5 && box.bottom <= bottom + 0.5, at: `${box.top}–${box.bottom} of ${top}–${bottom}`, focus: document.activeElement.id };
      });
    const cases = [
      ["添加其他中转站", "Alpha", "ftp://nope", "请使用 HTTPS 地址；本机调试可使用 HTTP。"],
      ["编辑 Relay", "Relay", "https://127.0.0.1/v1/messages", "请填写 API 基础地址，不要包含 /responses 或 /messages 等接口路径。"],
    ];
    for (const [index, [opener, name, url, sentence]] of cases.entries()) {
      await page.getByRole("button", { name: opener }).click();
      const dialog = page.getByRole("dialog");
      await dialog.waitFor();
      await page.fill("#station-name", name);
      await page.fill("#station-url", url);
      // Twice: the same refusal again, after the dialog was scrolled back to its top, is shown again.
      for (const attempt of ["the first Enter", "Enter again from the dialog's top"]) {
        await page.locator("#station-url").press("Enter");
        await dialog.getByRole("alert").waitFor();
        assert.equal(await dialog.getByRole("alert").textContent(), sentence);
        const place = await placeOf();
        assert.ok(place.shown, `${opener}, ${attempt}: the sentence lies at ${place.at}`);
        assert.equal(place.focus, "station-url", `${opener}, ${attempt}: focus stays in the field`);
        await page.screenshot({ path: join(artifactDir, `station-refused-zoom-200-${index + 1}.png`) });
        await dialog.evaluate((element) => (element.scrollTop = 0));
      }
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
    await finish();
  });
});

describe("station storage refused", () => {
  it("keeps the choice for this run and says it could not be stored", async () => {
    const text = JSON.stringify({ version: 1, selected: "custom-a", custom: [{ id: "custom-a", name: "Relay", baseUrl: "https://relay.example.com" }] });
    const { page, finish } = await openPage({ stored: { [stationsKey]: text }, refuseWrites: stationsKey });
    await page.locator(".station-row").first().locator(".station-option").click();
    assert.equal(await page.locator(".feedback-area").getByRole("alert").textContent(), "站点已在本次会话中选中，但无法保存到本机。");
    assert.equal(await page.locator(".station-row").first().getAttribute("class"), "station-row is-selected");
    assert.equal(await stored(page, stationsKey), text);
    await finish();
  });
});

describe("layout", () => {
  it("lines the header up with the content from 900 pixels and honours reduced motion", async () => {
    const wide = await openPage({ viewport: { width: 1000, height: 900 } });
    const styleOf = (page, selector, property) =>
      page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s))[p], [selector, property]);
    assert.equal(await styleOf(wide.page, ".app-header", "paddingLeft"), "144px");
    assert.equal(await styleOf(wide.page, ".app-footer", "paddingRight"), "144px");
    assert.equal(await styleOf(wide.page, ".workspace", "paddingTop"), "36px");
    assert.equal(await styleOf(wide.page, ".station-row", "transitionDuration"), "0.15s, 0.15s");
    await wide.finish();
    const still = await openPage({ reducedMotion: true });
    assert.equal(await styleOf(still.page, ".station-row", "transitionDuration"), "0s");
    await still.finish();
  });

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

  // The browser's own limit on a modal dialog's width must not win over the page's.
  const dialogSizes = [
    { name: "narrow", viewport: { width: 380, height: 620 } },
    { name: "wide", viewport: { width: 740, height: 800 } },
  ];
  const points = [
    { client: "claude", available: true, pending: true, error: null, reviewId: "r-2", files: [{ modifiedSinceImport: true }] },
    { client: "claude-desktop", available: true, pending: false, error: null, reviewId: "r-1", files: [] },
  ];
  for (const size of dialogSizes) {
    for (const theme of ["light", "dark"]) {
      it(`dialogs at ${size.viewport.width}x${size.viewport.height} in the ${theme} theme`, async () => {
        const custom = [{ id: "custom-a", name: "Relay", baseUrl: "https://relay.example.com/openai" }];
        const { page, finish } = await openPage({
          viewport: size.viewport,
          stored: { "quillmark.theme": theme, [stationsKey]: JSON.stringify({ version: 1, selected: "custom-a", custom }) },
          bridge: { app_status: { resolve: { clients: [] } }, restore_points: { resolve: points } },
        });
        const widthOf = (dialog) => dialog.evaluate((el) => el.getBoundingClientRect().width);
        const shots = [
          ["station", 460, "编辑 Relay", "编辑中转站"],
          ["restore", 420, "恢复原配置", "恢复原配置"],
          ["about", 460, "v0.1.6 · 关于", "quillmark"],
        ];
        for (const [name, width, opener, title] of shots) {
          await page.getByRole("button", { name: opener, exact: true }).click();
          const dialog = page.getByRole("dialog", { name: title });
          await dialog.waitFor();
          if (name === "station") {
            await page.fill("#station-name", "");
            await dialog.getByRole("button", { name: "保存修改" }).click();
            await dialog.getByRole("alert").waitFor();
          }
          if (name === "restore") await dialog.getByLabel("同时撤销导入后的配置改动").waitFor();
          assert.equal(await widthOf(dialog), Math.min(width, size.viewport.width - 32), name);
          await page.screenshot({ path: join(artifactDir, `dialog-${name}-${size.name}-${theme}.png`) });
          await page.keyboard.press("Escape");
          await dialog.waitFor({ state: "detached" });
        }
        await finish();
      });
    }
  }
});

describe("command client with the desktop bridge", () => {
  it("shows the page's own sentence when app_status fails", async () => {
    const { page, finish } = await openPage({ bridge: { app_status: { reject: "native side says no" } } });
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
    const { page, finish } = await openPage({ bridge: { app_status: { resolve: pendingStatus } } });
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

describe("native text", () => {
  it("is rendered as text, and a blocked client step cannot be left", async () => {
    const compatibility = { installed: false, version: null, blocked: '<img src=x onerror="window.__owned=1"><b>策略禁止</b>', warnings: [] };
    const status = { clients: [{ client: "codex-desktop", hasBackup: false, pending: false, compatibility }] };
    const { page, finish } = await openPage({ bridge: { app_status: { resolve: status } } });
    await page.getByRole("button", { name: "下一步" }).click();
    const note = page.locator(".blocking-note");
    assert.equal(await note.textContent(), compatibility.blocked);
    assert.equal(await note.locator("b, img").count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.equal(await page.getByRole("button", { name: "下一步" }).isDisabled(), true);
    assert.equal(await page.locator(".client-detection").textContent(), "未在常用位置检测到，可先保存配置");
    await finish();
  });
});

describe("restore dialog", () => {
  it("says where restoring works when outside the desktop shell", async () => {
    const { page, finish } = await openPage();
    await page.getByRole("button", { name: "恢复原配置" }).click();
    const dialog = page.getByRole("dialog", { name: "恢复原配置" });
    assert.equal(await dialog.locator(".restore-body").textContent(), "请在桌面应用中使用恢复功能。");
    await dialog.getByRole("button", { name: "知道了" }).click();
    await dialog.waitFor({ state: "detached" });
    await finish();
  });

  it("gives focus back to the button that opened it on every way out", async () => {
    const points = [{ client: "codex", available: true, pending: false, error: null, reviewId: "r", files: [] }];
    const { page, finish } = await openPage({
      bridge: { app_status: { resolve: pendingStatus }, restore_points: [{ resolve: [] }, { resolve: points }] },
    });
    const header = page.getByRole("button", { name: "恢复原配置" });
    const link = page.locator(".below-card .text-button");
    const dialog = page.getByRole("dialog", { name: "恢复原配置" });
    await assertFocusComesBack(
      dialog,
      [
        [header, "知道了", (dialog) => dialog.getByRole("button", { name: "知道了" }).click()],
        [link, "取消", (dialog) => dialog.getByRole("button", { name: "取消" }).click()],
        [header, "its close button", (dialog) => dialog.getByRole("button", { name: "关闭恢复窗口" }).click()],
        [link, "Escape", () => page.keyboard.press("Escape")],
      ],
      { shown: () => dialog.locator(".restore-actions button").first().waitFor() },
    );
    await finish();
  });

  it("finds the client that can be restored, needs consent for later changes, and restarts the wizard", async () => {
    const points = [
      { client: "codex", available: false, pending: false, error: null, reviewId: null, files: [] },
      { client: "claude", available: true, pending: true, error: null, reviewId: "review-1", files: [{ modifiedSinceImport: true }] },
    ];
    const { page, finish } = await openPage({
      bridge: {
        app_status: { resolve: pendingStatus },
        restore_points: { resolve: points },
        restore_config: [{ reject: "导入后的配置有新改动。请确认备份当前配置后再恢复。" }, { resolve: { client: "claude", wasPending: true } }],
      },
    });
    await page.getByRole("button", { name: "下一步" }).click();
    await page.locator(".below-card .text-button").click();
    const dialog = page.getByRole("dialog", { name: "恢复原配置" });
    assert.equal(await page.inputValue("#restore-client"), "claude");
    assert.equal(await dialog.locator(".restore-hint").first().textContent(), "上次导入未完成，将先撤回那次修改。");
    const restore = dialog.getByRole("button", { name: "恢复", exact: true });
    assert.equal(await restore.isDisabled(), true);
    await page.screenshot({ path: join(artifactDir, "restore-dialog-choice.png") });
    await dialog.getByLabel("同时撤销导入后的配置改动").check();
    await restore.click();
    assert.equal(await dialog.getByRole("alert").locator("span").textContent(), "导入后的配置有新改动。请确认备份当前配置后再恢复。");
    await dialog.getByRole("button", { name: "重新检查" }).click();
    await dialog.getByLabel("同时撤销导入后的配置改动").check();
    await restore.click();
    await dialog.getByRole("heading", { name: "已撤回未完成的导入" }).waitFor();
    await page.screenshot({ path: join(artifactDir, "restore-dialog-done.png") });
    assert.equal(await dialog.getByRole("button", { name: "继续恢复" }).count(), 1);
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual(calls.filter(([name]) => name === "restore_config").at(-1), [
      "restore_config",
      { client: "claude", reviewId: "review-1", overwriteModified: true },
    ]);
    assert.equal(calls.filter(([name]) => name === "app_status").length, 2);
    await dialog.getByRole("button", { name: "完成" }).click();
    await dialog.waitFor({ state: "detached" });
    // The wizard went back to its start for the restored entry; the link that opened the dialog went
    // with the old entry, so focus goes to the title, as on every new step.
    assert.equal(await page.locator("#step-title").textContent(), "选择中转站");
    assert.equal(await page.locator(".below-card .text-button").count(), 0);
    assert.equal(await activeId(page), "step-title");
    assert.equal(await page.locator(".notice-success").textContent(), "已恢复 Claude Code 终端版 导入前的配置。");
    await finish();
  });
});

describe("about dialog", () => {
  it("shows the version and the privacy promise, and closes with Escape", async () => {
    const { page, finish } = await openPage();
    await page.getByRole("button", { name: "v0.1.6 · 关于" }).click();
    const dialog = page.getByRole("dialog", { name: "quillmark" });
    assert.equal(await dialog.locator(".about-version").textContent(), "v0.1.6 · 本地 API 配置器");
    assert.match(await dialog.textContent(), /仅保存站点名称和地址。密钥仅用于所选站点的请求及客户端配置，不写入浏览器存储。/);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await finish();
  });

  it("gives focus back to the version button on every way out", async () => {
    const { page, finish } = await openPage();
    const opener = page.getByRole("button", { name: "v0.1.6 · 关于" });
    await assertFocusComesBack(page.getByRole("dialog", { name: "quillmark" }), [
      [opener, "知道了", (dialog) => dialog.getByRole("button", { name: "知道了" }).click()],
      [opener, "its close button", (dialog) => dialog.getByRole("button", { name: "关闭对话框" }).click()],
      [opener, "Escape", () => page.keyboard.press("Escape")],
    ]);
    await finish();
  });
});
