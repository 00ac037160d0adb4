// What the page brings into the window after an action: the sentence it shows in answer, beside the
// control that keeps focus, and the whole model row that Tab reaches. Measured at the window's sizes,
// the smallest at 200 % zoom. The Codex preview runs on the real core and a fake station; the other
// answers are scripted.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { isDeepStrictEqual } from "node:util";
import { report, statusOf } from "./answers.mjs";
import { artifactDir, frames, hostAnswer, it, openPage, startStation, useHost, waitForTitle } from "./harness.mjs";

// A model Codex cannot use without a context size, which the station leaves out.
const sizeless = "relay-mini";
const run = useHost("reveal", { station: { models: { object: "list", data: [{ id: "gpt-5-codex" }, { id: sizeless }] } } });

const sizes = {
  wide: { viewport: { width: 1280, height: 800 } },
  start: { viewport: { width: 740, height: 800 } },
  narrow: { viewport: { width: 380, height: 620 } },
  zoomed: { viewport: { width: 400, height: 300 }, zoom: 2 },
};

const stationsKey = "quillmark.stations.v1";
const relay = JSON.stringify({ version: 1, selected: "quillmark", custom: [{ id: "custom-relay", name: "Relay", baseUrl: "https://relay.example.com" }] });
const discovery = {
  discoveryId: "1-1",
  client: "codex-desktop",
  baseUrl: "https://relay.example.com",
  models: [{ id: "gpt-5", name: "GPT-5" }],
  capabilities: { models: {} },
};
const longRefusal =
  "无法写入 /home/u/.codex/config.toml：文件在预览之后被另一个程序修改，其中的 model_providers.quillmark 已与本次导入的内容不同；" +
  "请关闭正在编辑它的程序，确认 /home/u/.codex/config.toml 的内容后重新获取可用模型再导入，未修改配置。";

// Local storage that refuses every write of one key, as a full or blocked storage does.
function refuseWritesOf(key) {
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    if (k === key) throw new DOMException("full", "QuotaExceededError");
    return setItem.call(this, k, v);
  };
}

// The stored station list with `station`, a fake station of the test, chosen.
const fakeStationStored = (station) => ({
  [stationsKey]: JSON.stringify({ version: 1, selected: "custom-fake", custom: [{ id: "custom-fake", name: "Fake", baseUrl: station.baseUrl }] }),
});

const scripted = (table) => async (name) => table[name] ?? { err: `unexpected ${name}` };
const until = async (fn, what) => {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    if (await fn()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
};

// Where the sentence and what holds focus lie against the window, and whether the two fit in it
// together. A radio button or check box drawn as a row or card is shown by it; a focus ring drawn
// outside the shown box counts as part of it.
// The sentences: alerts, and a failed preview's sentence, which takes the summary's place.
const sentenceSelector = "[role=alert], .preview-failure";
const placeOf = (page, sentence) =>
  page.evaluate(({ sentence, selector }) => {
    const shownBox = (element) => {
      const box = element.getBoundingClientRect();
      const style = getComputedStyle(element);
      const ring = style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      return { top: box.top - ring, bottom: box.bottom + ring };
    };
    const within = (box) => box.top >= -0.5 && box.bottom <= window.innerHeight + 0.5;
    const text = [...document.querySelectorAll(selector)].find((element) => element.textContent.includes(sentence));
    const focused = document.activeElement;
    const shown = focused.closest(".station-row, .client-option, .edition-option, .model-row") ?? focused;
    const sentenceBox = text === undefined ? null : shownBox(text);
    const focusBox = shownBox(shown);
    const together = sentenceBox !== null && Math.max(sentenceBox.bottom, focusBox.bottom) - Math.min(sentenceBox.top, focusBox.top);
    return {
      sentence: sentenceBox === null ? "not shown" : within(sentenceBox) ? "in view" : `at ${sentenceBox.top}–${sentenceBox.bottom}`,
      room: sentenceBox === null ? null : Math.min(sentenceBox.top, window.innerHeight - sentenceBox.bottom),
      focus: focused.id ? `#${focused.id}` : (focused.getAttribute("aria-label") || focused.value || focused.textContent.trim()),
      fit: together <= window.innerHeight,
      focusShown: within(focusBox) ? "in view" : `at ${focusBox.top}–${focusBox.bottom}`,
      scrollY: window.scrollY,
      view: window.innerHeight,
    };
  }, { sentence, selector: sentenceSelector });

async function toKeyStep(page) {
  await page.getByRole("button", { name: "下一步" }).click();
  await waitForTitle(page, "选择要导入的客户端");
  await page.getByRole("button", { name: "下一步" }).click();
  await waitForTitle(page, "输入你的 API 密钥");
}

// From the first step to the model step with a key sent by Enter, then ticks the model.
async function tickModel(page, id) {
  await toKeyStep(page);
  await page.fill("#api-key", "sk-reveal");
  await page.keyboard.press("Enter");
  await waitForTitle(page, "选择要导入的模型");
  await page.getByLabel(`导入 ${id}`, { exact: true }).check();
}

// Each case opens the page, acts as a person would, and names the sentence that answers and where
// focus must stay. What holds focus shows too wherever it fits in the window with the sentence;
// `apart` lists the sizes where it does not. `atTop` lists the sizes at which the sentence shows on
// the first screen, so the window must stay at its top. `again` repeats the action from the window's
// top: the same sentence shown a second time is brought back too.
const cases = [
  {
    name: "the key step's own refusal of a key over the limit, sent with Enter",
    sizes: ["zoomed"],
    options: () => ({ answer: scripted({ app_status: { ok: statusOf() } }) }),
    act: async (page) => {
      await toKeyStep(page);
      await page.fill("#api-key", "k".repeat(10_240));
      await page.keyboard.press("Enter");
    },
    again: (page) => page.keyboard.press("Enter"),
    sentence: "请粘贴完整的 API 密钥，密钥中不能包含空格或换行。",
    focus: "#api-key",
  },
  {
    // Focus is on the heading, where the page put it. In the small window the two are too far apart
    // to show together: focus stays, and the window shows the sentence.
    name: "a failed status reading at start",
    sizes: ["start", "narrow", "zoomed"],
    atTop: ["start"],
    apart: ["zoomed"],
    options: () => ({ answer: scripted({ app_status: { err: "坏了" } }), stored: { [stationsKey]: relay } }),
    act: async () => {},
    sentence: "无法读取客户端状态，请重新打开连接器。",
    focus: "#step-title",
  },
  {
    name: "an entry whose last import was interrupted, chosen with the keyboard",
    sizes: ["zoomed"],
    options: () => ({ answer: scripted({ app_status: { ok: statusOf({ codex: { hasBackup: true, pending: true } }) } }) }),
    act: async (page) => {
      await page.getByRole("button", { name: "下一步" }).click();
      await waitForTitle(page, "选择要导入的客户端");
      // From the heading: the Codex card, then the entries, where the arrow chooses the terminal one.
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      await page.keyboard.press("ArrowDown");
    },
    sentence: "上次导入被中断，请先通过下方入口恢复配置。",
    focus: "codex",
  },
  {
    name: "a station chosen with the keyboard that cannot be stored",
    sizes: ["narrow", "zoomed"],
    options: () => ({
      answer: scripted({ app_status: { ok: statusOf() } }),
      stored: { [stationsKey]: relay },
      scripts: [[refuseWritesOf, stationsKey]],
    }),
    act: async (page) => {
      await page.keyboard.press("Tab");
      await page.keyboard.press("ArrowDown");
    },
    sentence: "站点已在本次会话中选中，但无法保存到本机。",
    focus: "custom-relay",
  },
  {
    name: "the Codex preview's refusal of a model without a context size",
    sizes: ["wide", "start", "narrow", "zoomed"],
    // The summary, the details and the warnings come between the ticked row and the refusal.
    apart: ["zoomed"],
    options: () => ({ answer: hostAnswer(run.host.origin), stored: fakeStationStored(run.station) }),
    act: async (page) => {
      await tickModel(page, sizeless);
    },
    sentence: `模型 ${sizeless} 未提供上下文容量。`,
    focus: `导入 ${sizeless}`,
  },
  {
    name: "a failed preview",
    sizes: ["narrow", "zoomed"],
    // The option panel comes between the ticked row and the preview.
    apart: ["zoomed"],
    options: () => ({
      answer: scripted({
        app_status: { ok: statusOf() },
        discover_models: { ok: discovery },
        preview_config: { err: "无法读取 /home/u/.codex/config.toml：文件不是有效的 TOML，配置尚未写入。" },
      }),
    }),
    act: async (page) => {
      await tickModel(page, "gpt-5");
    },
    sentence: "文件不是有效的 TOML，配置尚未写入。",
    focus: "导入 gpt-5",
  },
  {
    name: "a long import refusal, the import pressed with Enter",
    sizes: ["zoomed"],
    options: () => ({
      answer: scripted({
        app_status: { ok: statusOf() },
        discover_models: { ok: discovery },
        preview_config: { ok: report("将写入 1 个模型") },
        import_config: { err: longRefusal },
      }),
    }),
    act: async (page) => {
      await tickModel(page, "gpt-5");
      const button = page.locator(".card-actions .primary-button");
      await until(() => button.isEnabled(), "the import button");
      await button.focus();
      await page.keyboard.press("Enter");
    },
    sentence: longRefusal,
    focus: "导入 Codex 桌面版",
  },
];

// A fake station of the suite's own with this model list, started before its tests.
function useStation(models) {
  const station = {};
  before(async () => Object.assign(station, await startStation(run.home, { models: { object: "list", data: models } })));
  after(() => station.stop?.());
  return station;
}

// The real core's answers, with every preview held back from hold() until release().
function holdablePreview() {
  const real = hostAnswer(run.host.origin);
  let gate = null;
  return {
    answer: async (name, args) => {
      if (name === "preview_config" && gate !== null) await gate.promise;
      return real(name, args);
    },
    hold: () => {
      gate = {};
      gate.promise = new Promise((resolve) => (gate.release = resolve));
    },
    release: () => {
      gate.release();
      gate = null;
    },
  };
}

// The previews asked for, and those answered (a call gets its answer appended).
const previewCalls = (calls) => calls.filter(([name]) => name === "preview_config");
const answeredPreviews = (calls) => previewCalls(calls).filter((call) => call.length === 3).length;

const rowOf = (id) => `.model-row:has(input[aria-label="导入 ${id}"])`;

// Where the window is scrolled to, how tall the preview's review block is, and where row `id` lies
// against the window.
const windowAt = (page, id) =>
  page.evaluate((selector) => {
    const box = document.querySelector(selector)?.getBoundingClientRect();
    return {
      y: window.scrollY,
      review: document.querySelector(".capability-review")?.getBoundingClientRect().height ?? 0,
      row: box === undefined ? "not drawn" : box.top >= 0 && box.bottom <= window.innerHeight ? "in view" : `at ${box.top}–${box.bottom}`,
    };
  }, rowOf(id));

// Frames until the window has stopped moving: a wheel's scroll may be drawn over several.
const settled = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        let last = null;
        let still = 0;
        const check = () => {
          still = window.scrollY === last ? still + 1 : 0;
          last = window.scrollY;
          if (still === 3) resolve();
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
  );

// As a person goes back up to a row: the list scrolled until the row is at its top, then the window
// wheeled up, the pointer beside the card, to its top or as far as keeps the row whole in view.
async function wheelToRow(page, id) {
  await page.evaluate((selector) => {
    const list = document.querySelector(".model-list");
    const row = document.querySelector(selector);
    list.scrollTop += row.getBoundingClientRect().top - list.getBoundingClientRect().top - list.clientTop;
  }, rowOf(id));
  await page.mouse.move(2, (await page.evaluate(() => window.innerHeight)) / 2);
  const step = 40;
  for (let i = 0; i < 100; i++) {
    const at = await page.evaluate((selector) => {
      const row = document.querySelector(selector).getBoundingClientRect();
      return { y: window.scrollY, top: row.top, bottom: row.bottom, view: window.innerHeight };
    }, rowOf(id));
    const shown = at.top >= 0 && at.bottom <= at.view;
    if (shown && (at.y === 0 || at.bottom + step > at.view)) return;
    await page.mouse.wheel(0, at.top < 0 || shown ? -step : step);
    await settled(page);
  }
  throw new Error(`the wheel did not bring ${id} into view`);
}

// A press of the mouse in the middle of row `id`'s label.
async function clickRow(page, id) {
  const box = await page.locator(`${rowOf(id)} label`).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

// Codex's refusal of a ticked model the station gives no context size for (it names each of them).
const sizeRefusal = (id) => `模型 ${id} 未提供上下文容量。`;

// The focused control's focus ring against what shows it, the window and every box that scrolls it:
// the least room left beyond the ring, negative when the ring is cut.
const ringRoom = (page) =>
  page.evaluate(() => {
    const focused = document.activeElement;
    const style = getComputedStyle(focused);
    const ring = style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
    const box = focused.getBoundingClientRect();
    let view = { top: 0, bottom: window.innerHeight };
    for (let box = focused.parentElement; box !== null && box !== document.body; box = box.parentElement) {
      if (!/auto|scroll|hidden/.test(getComputedStyle(box).overflowY)) continue;
      const outer = box.getBoundingClientRect();
      view = { top: Math.max(view.top, outer.top + box.clientTop), bottom: Math.min(view.bottom, outer.top + box.clientTop + box.clientHeight) };
    }
    return {
      focus: focused.id ? `#${focused.id}` : focused.textContent.trim(),
      ring,
      room: Math.min(box.top - ring - view.top, view.bottom - box.bottom - ring),
    };
  });

// Leaves `target` cut by the `edge` (bottom or top) of what scrolls it, half of it in view, with focus
// on the control that `key` (Tab or Shift+Tab) leaves to reach it, and presses `key`: the browser brings
// the target into view as focus reaches it. What scrolls it is the nearest box that scrolls (a dialog or
// its body), else the window; a radio button or check box is shown by the label drawn around it.
async function stepOnto(page, target, key = "Tab", edge = "bottom") {
  await target.focus();
  await page.keyboard.press(key === "Tab" ? "Shift+Tab" : "Tab");
  const cut = await target.evaluate((element, edge) => {
    let scroller = element.parentElement;
    while (scroller !== document.body && !(/auto|scroll/.test(getComputedStyle(scroller).overflowY) && scroller.scrollHeight > scroller.clientHeight)) {
      scroller = scroller.parentElement;
    }
    const inner = scroller === document.body ? null : scroller.getBoundingClientRect();
    const at = inner === null ? (edge === "bottom" ? window.innerHeight : 0) : inner.top + scroller.clientTop + (edge === "bottom" ? scroller.clientHeight : 0);
    const toggle = element.type === "radio" || element.type === "checkbox";
    const shown = (toggle ? element.closest("label") : null) ?? element;
    const box = shown.getBoundingClientRect();
    const by = box.top + box.height / 2 - at;
    if (inner === null) window.scrollBy(0, by);
    else scroller.scrollTop += by;
    const moved = shown.getBoundingClientRect();
    return { cut: moved.top < at && moved.bottom > at, by: inner === null ? "window" : "box that scrolls it", at, top: moved.top, bottom: moved.bottom };
  }, edge);
  // Else it cannot scroll that far, and the step shows nothing about the room.
  assert.ok(cut.cut, `the ${edge} edge of the ${cut.by} (at ${cut.at}) cuts the control (at ${cut.top}–${cut.bottom}) before ${key}`);
  await frames(page, 2);
  await page.keyboard.press(key);
}

describe("sentences shown in view", () => {
  for (const [number, { name, sizes: at, atTop = [], apart = [], options, act, again, sentence, focus }] of cases.entries()) {
    it(name, async () => {
      for (const size of at) {
        const { page, finish } = await openPage(run.browser, run.host.origin, { ...sizes[size], ...options() });
        const label = `${name} at ${size}`;
        for (const [index, action] of [act, again].filter(Boolean).entries()) {
          const when = index === 0 ? "" : ", again from the top";
          if (index > 0) {
            await page.evaluate(() => window.scrollTo(0, 0));
            await frames(page, 3);
          }
          await action(page);
          await page.locator(sentenceSelector, { hasText: sentence }).waitFor();
          await frames(page, 3);
          const place = await placeOf(page, sentence);
          assert.equal(place.sentence, "in view", `${label}${when}: the sentence in a ${place.view}-pixel window`);
          assert.ok(place.room >= 4, `${label}${when}: the sentence keeps a little room from the window's edges (${place.room}px)`);
          assert.equal(place.focus, focus, `${label}${when}: focus stays where it was`);
          assert.equal(place.fit, !apart.includes(size), `${label}${when}: whether the sentence and what holds focus fit together`);
          if (place.fit) assert.equal(place.focusShown, "in view", `${label}${when}: what holds focus`);
          if (atTop.includes(size)) assert.equal(place.scrollY, 0, `${label}${when}: the window stays at its top`);
          await page.screenshot({ path: join(artifactDir, `reveal-${number + 1}-${size}-${index + 1}.png`) });
        }
        await finish();
      }
    });
  }
});

// Codex on a station that gives gpt-5-codex its context size and none to the relay models: while a
// relay model is ticked each answer refuses, naming the relay models ticked.
const relayModels = [{ id: "gpt-5-codex", context_window: 272000 }, ...Array.from({ length: 11 }, (_, i) => ({ id: `relay-${i + 1}` }))];

describe("a sentence an answer repeats", () => {
  const relayStation = useStation(relayModels);
  for (const size of ["wide", "start", "narrow", "zoomed"]) {
    it(`leaves the window where the person put it, and the report its height while an answer is pending, at ${size}`, async () => {
      const preview = holdablePreview();
      const { page, calls, finish } = await openPage(run.browser, run.host.origin, {
        ...sizes[size],
        answer: preview.answer,
        stored: fakeStationStored(relayStation),
      });
      const answered = async (count) => {
        await until(async () => answeredPreviews(calls) >= count, `answer ${count}`);
        await frames(page, 3);
      };
      await tickModel(page, "relay-1");
      await answered(1);
      assert.equal((await placeOf(page, sizeRefusal("relay-1"))).sentence, "in view", `${size}: the sentence as it first appears`);

      // Back up to the list with the wheel, and relay-5 ticked with the mouse: the same sentence.
      await wheelToRow(page, "relay-5");
      const put = await windowAt(page, "relay-5");
      await clickRow(page, "relay-5");
      await answered(2);
      const ticked = await windowAt(page, "relay-5");
      assert.deepEqual([ticked.y, ticked.row], [put.y, "in view"], `${size}: ticking relay-5 leaves the window, and the row in view`);
      await page.screenshot({ path: join(artifactDir, `reveal-repeat-${size}-1.png`) });

      // relay-6 ticked, and the window wheeled up while its answer is on its way.
      await wheelToRow(page, "relay-6");
      const before = await windowAt(page, "relay-6");
      preview.hold();
      await clickRow(page, "relay-6");
      await until(async () => previewCalls(calls).length === 3, "the third preview");
      await frames(page, 3);
      const pending = await windowAt(page, "relay-6");
      assert.ok(pending.review >= before.review - 0.5, `${size}: the report keeps its height while the answer is pending (${before.review} → ${pending.review})`);
      assert.equal(pending.y, before.y, `${size}: the window stays while the answer is pending`);
      await page.screenshot({ path: join(artifactDir, `reveal-repeat-${size}-2-pending.png`) });
      await page.mouse.wheel(0, -60);
      await settled(page);
      const wheeled = await windowAt(page, "relay-6");
      preview.release();
      await answered(3);
      assert.equal((await windowAt(page, "relay-6")).y, wheeled.y, `${size}: the answer leaves the window where the wheel put it`);

      // gpt-5-codex alone: the refusal goes; ticking relay-7 brings it back, and into view.
      await page.getByLabel("导入 gpt-5-codex", { exact: true }).check();
      for (const id of ["relay-1", "relay-5", "relay-6"]) await page.getByLabel(`导入 ${id}`, { exact: true }).uncheck();
      await until(() => page.locator(".card-actions .primary-button").isEnabled(), `${size}: a clean answer`);
      await wheelToRow(page, "relay-7");
      await clickRow(page, "relay-7");
      await page.locator(".blocking-note").waitFor();
      await frames(page, 3);
      assert.equal((await placeOf(page, sizeRefusal("relay-7"))).sentence, "in view", `${size}: the refusal as it appears again`);
      await page.screenshot({ path: join(artifactDir, `reveal-repeat-${size}-3-again.png`) });
      await finish();
    });
  }
});

// The refusals of a Codex preview as the core words them: blocks, which the report shows below its
// summary, and failures, which take the report's place.
const unsized = (ids) =>
  `模型 ${ids.join("、")} 未提供上下文容量。请让中转站在模型目录中提供 context_window，或取消勾选该模型后重试；尚未修改客户端配置。`;
const blocks = (sentence) => ({ ok: report("保留图片、上下文和思考能力；联网搜索：缓存。", { blocked: sentence }) });
const fails = (sentence) => ({ err: sentence });
const profileSet = "Codex 当前启用了自定义 profile，请先切回默认配置后再导入。";
const unreadable = "无法读取 /home/u/.codex/config.toml，请检查文件权限与 UTF-8 编码。";
const uncheckable = "无法检查导入设置。";
const sentenceOf = (answer) => ("err" in answer ? answer.err : answer.ok.blocked);

// The person has read the first answer's refusal and gone back up to the list; relay-2 ticked (or
// unticked) with the mouse brings the second answer. A refusal that gives another reason comes into
// view; the same reason again, whatever models it names, leaves the window where the person put it.
const reasons = [
  { name: "the same sentence again", ticked: ["relay-1"], first: blocks(profileSet), second: blocks(profileSet), moves: false },
  {
    name: "one more model named",
    ticked: ["relay-1"],
    first: blocks(unsized(["relay-1"])),
    second: blocks(unsized(["relay-1", "relay-2"])),
    moves: false,
  },
  {
    name: "one fewer model named",
    // Ticked in this order, so that the selection on the way is not the one relay-2's click makes.
    ticked: ["relay-2", "relay-1"],
    first: blocks(unsized(["relay-1", "relay-2"])),
    second: blocks(unsized(["relay-1"])),
    moves: false,
  },
  { name: "another reason", ticked: ["relay-1"], first: blocks(unsized(["relay-1"])), second: blocks(profileSet), moves: true },
  { name: "another failure", ticked: ["relay-1"], first: fails(unreadable), second: fails(uncheckable), moves: true },
  { name: "a block then a failure", ticked: ["relay-1"], first: blocks(unsized(["relay-1"])), second: fails(unreadable), moves: true },
  { name: "a failure then a block", ticked: ["relay-1"], first: fails(unreadable), second: blocks(unsized(["relay-1", "relay-2"])), moves: true },
];
const relayDiscovery = { ...discovery, models: ["gpt-5-codex", ...Array.from({ length: 6 }, (_, i) => `relay-${i + 1}`)].map((id) => ({ id, name: id })) };
const beforePreview = scripted({ app_status: { ok: statusOf() }, discover_models: { ok: relayDiscovery } });
const sameIds = (a, b) => isDeepStrictEqual([...a].sort(), [...b].sort());
const toggled = (ids, id) => (ids.includes(id) ? ids.filter((other) => other !== id) : [...ids, id]);
// What a selection on the way to the first one is answered: no refusal, so that the first refusal appears
// with the whole selection, however quickly the ticks come.
const clean = { ok: report("保留图片、上下文和思考能力；联网搜索：缓存。") };

describe("a refusal whose reason changes", () => {
  for (const size of ["narrow", "zoomed"]) {
    it(`comes into view, and the same reason leaves the window, at ${size}`, async () => {
      // What each second answer did to the window.
      const seen = [];
      for (const [number, { name, ticked, first, second }] of reasons.entries()) {
        const label = `${name} at ${size}`;
        const { page, calls, finish } = await openPage(run.browser, run.host.origin, {
          ...sizes[size],
          answer: async (command, args) => {
            if (command !== "preview_config") return beforePreview(command);
            const selected = args.input.selectedModels;
            if (sameIds(selected, ticked)) return first;
            return sameIds(selected, toggled(ticked, "relay-2")) ? second : clean;
          },
        });
        await tickModel(page, ticked[0]);
        for (const id of ticked.slice(1)) await page.getByLabel(`导入 ${id}`, { exact: true }).check();
        await page.locator(sentenceSelector, { hasText: sentenceOf(first) }).waitFor();
        await frames(page, 3);
        assert.equal((await placeOf(page, sentenceOf(first))).sentence, "in view", `${label}: the first answer's sentence as it appears`);

        await wheelToRow(page, "relay-2");
        const put = await windowAt(page, "relay-2");
        // Else the case shows nothing: the window would have no reason to move.
        assert.notEqual((await placeOf(page, sentenceOf(first))).sentence, "in view", `${label}: the list leaves the sentence out of view`);
        await clickRow(page, "relay-2");
        await until(
          async () =>
            previewCalls(calls).some(
              ([, args, answer]) => answer !== undefined && sameIds(args.input.selectedModels, toggled(ticked, "relay-2")),
            ),
          `${label}: the second answer`,
        );
        await page.locator(sentenceSelector, { hasText: sentenceOf(second) }).waitFor();
        await frames(page, 3);
        const after = await windowAt(page, "relay-2");
        const place = await placeOf(page, sentenceOf(second));
        if (after.y !== put.y) seen.push([name, place.sentence === "in view" ? "comes into view" : `moves, the sentence ${place.sentence}`]);
        else seen.push([name, after.row === "in view" ? "stays" : `stays, relay-2 ${after.row}`]);
        await page.screenshot({ path: join(artifactDir, `reveal-reason-${size}-${number + 1}.png`) });
        await finish();
      }
      assert.deepEqual(seen, reasons.map(({ name, moves }) => [name, moves ? "comes into view" : "stays"]), `${size}: the second answers`);
    });
  }
});

// Codex on a station that gives no context sizes: relay-mini, ticked with the others, is refused.
const miniModels = [{ id: "gpt-5-codex" }, { id: "gpt-5" }, { id: sizeless }];

// The first press of a double click ticks a model the preview refuses; its sentence is scrolled into
// view before the second press, which comes at the same point of the window, over whatever the scroll
// brought there. Where that is depends on the layout, so each case is tried at a series of window
// heights, from the selection it names (ids and default), and the first press alone must act.
const doubleClicks = [
  {
    name: "relay-2's row, with gpt-5-codex ticked",
    models: relayModels,
    width: 1280,
    heights: [760, 800, 810, 820, 830, 840, 850, 860],
    start: { ids: ["gpt-5-codex"], defaultId: "gpt-5-codex" },
    target: (page) => page.locator(`${rowOf("relay-2")} label`),
    after: { ids: ["gpt-5-codex", "relay-2"], defaultId: "gpt-5-codex" },
  },
  {
    name: "全选, with gpt-5-codex and gpt-5 ticked and gpt-5 the default",
    models: miniModels,
    width: 1280,
    heights: [680, 700, 720, 740, 760, 780, 800],
    start: { ids: ["gpt-5-codex", "gpt-5"], defaultId: "gpt-5" },
    target: (page) => page.getByRole("button", { name: "全选" }),
    after: { ids: ["gpt-5-codex", "gpt-5", sizeless], defaultId: "gpt-5" },
  },
];
const selectionShown = (page) =>
  page.evaluate(() => ({
    ids: [...document.querySelectorAll(".model-row input:checked")].map((input) => input.getAttribute("aria-label").slice(3)),
    defaultId: document.querySelector(".default-summary strong")?.textContent ?? "",
  }));
// Ticks exactly `ids` (in this order, after those kept) and makes `defaultId` the default.
async function select(page, { ids, defaultId }) {
  const shown = (await selectionShown(page)).ids;
  for (const id of shown.filter((id) => !ids.includes(id))) await page.getByLabel(`导入 ${id}`, { exact: true }).uncheck();
  for (const id of ids) await page.getByLabel(`导入 ${id}`, { exact: true }).check();
  const choose = page.getByRole("button", { name: `将 ${defaultId} 设为默认模型` });
  if ((await choose.getAttribute("aria-pressed")) !== "true") await choose.click();
}

describe("double click across a reveal", () => {
  const stations = new Map(doubleClicks.map(({ models }) => [models, useStation(models)]));
  for (const [number, { name, models, width, heights, start, target, after }] of doubleClicks.entries()) {
    it(`acts once: ${name}`, async () => {
      const { page, calls, finish } = await openPage(run.browser, run.host.origin, {
        viewport: { width, height: heights[0] },
        answer: hostAnswer(run.host.origin),
        stored: fakeStationStored(stations.get(models)),
      });
      await tickModel(page, start.ids[0]);
      const importButton = page.locator(".card-actions .primary-button");
      // What lay under the second press at each height, and where it acted.
      const met = [];
      const acted = [];
      for (const height of heights) {
        const label = `${width}x${height}`;
        await page.setViewportSize({ width, height });
        await select(page, start);
        await until(() => importButton.isEnabled(), `${label}: a clean preview`);
        await page.evaluate(() => window.scrollTo(0, 0));
        await frames(page, 2);
        const box = await target(page).boundingBox();
        assert.ok(box.y >= 0 && box.y + box.height <= height, `${label}: the target in view`);
        const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
        await page.mouse.click(x, y);
        await until(() => page.evaluate(() => window.scrollY > 0), `${label}: the sentence's reveal`);
        met.push(
          await page.evaluate(([x, y]) => document.elementFromPoint(x, y).closest("button, label")?.textContent.trim() ?? null, [x, y]),
        );
        await page.mouse.down({ clickCount: 2 });
        await page.mouse.up({ clickCount: 2 });
        // A preview asked for by a second press that acted has its answer shown too.
        await frames(page, 3);
        await until(async () => previewCalls(calls).every((call) => call.length === 3), `${label}: the previews`);
        await frames(page, 3);
        const shown = await selectionShown(page);
        if (!isDeepStrictEqual(shown, after)) acted.push(`${label}, over ${met.at(-1)}: ${JSON.stringify(shown)}`);
        await page.screenshot({ path: join(artifactDir, `reveal-double-${number + 1}-${label}.png`) });
      }
      assert.deepEqual(acted, [], "the second press acts on nothing");
      // Else the series proves nothing: the scroll must bring a control under the pointer somewhere.
      assert.ok(met.filter(Boolean).length >= 2, `controls under the second press: ${met}`);
      await finish();
    });
  }
});

// What Tab, a busy button or a dialog brings into view keeps its whole focus ring and a little room
// beyond it, against the window and the box that scrolls it.
const withWarning = { "codex-desktop": { compatibility: { installed: true, version: "2.0.1", warnings: ["Codex 桌面版 2.0.1 尚未验证。"], blocked: null } } };
// On to the client step, then Tab onto the control `locate` finds there.
const tabOnClientStep = (locate) => async (page) => {
  await page.getByRole("button", { name: "下一步" }).click();
  await waitForTitle(page, "选择要导入的客户端");
  await stepOnto(page, locate(page));
};
// A point to undo after later changes: the restore dialog shows the box to tick, below the choice.
const restoreAnswers = {
  app_status: { ok: statusOf() },
  restore_points: {
    ok: [
      { client: "codex", available: true, pending: true, createdAt: 1, files: [{ modifiedSinceImport: true }], reviewId: "r-1", error: null },
      { client: "claude", available: true, pending: false, createdAt: 1, files: [{ modifiedSinceImport: false }], reviewId: "r-2", error: null },
    ],
  },
};
async function openRestore(page) {
  await page.getByRole("button", { name: "恢复原配置" }).click();
  await page.locator(".restore-conflict").waitFor();
}
const rings = [
  {
    name: "下一步 reached by Tab on the client step",
    size: "narrow",
    answers: { app_status: { ok: statusOf() } },
    act: tabOnClientStep((page) => page.getByRole("button", { name: "下一步" })),
    focus: "下一步",
  },
  {
    name: "the busy fetch button after Enter in the key field",
    size: "narrow",
    // The station does not answer while the ring is measured.
    answers: { app_status: { ok: statusOf() }, discover_models: new Promise(() => {}) },
    act: async (page) => {
      await toKeyStep(page);
      await page.fill("#api-key", "sk-ring");
      await page.keyboard.press("Enter");
      await page.getByRole("button", { name: "正在获取模型…" }).waitFor();
    },
    focus: "正在获取模型…",
  },
  {
    name: "查看兼容性说明 reached by Tab",
    size: "zoomed",
    answers: { app_status: { ok: statusOf(withWarning) } },
    act: tabOnClientStep((page) => page.locator("summary", { hasText: "查看兼容性说明" })),
    focus: "查看兼容性说明",
  },
  {
    name: "查看实际写入设置 reached by Tab",
    size: "zoomed",
    answers: {
      app_status: { ok: statusOf() },
      discover_models: { ok: discovery },
      preview_config: { ok: report("将写入 1 个模型", { details: ["model = \"gpt-5\""] }) },
    },
    act: async (page) => {
      await tickModel(page, "gpt-5");
      await stepOnto(page, page.locator("summary", { hasText: "查看实际写入设置" }));
    },
    focus: "查看实际写入设置",
  },
  {
    name: "the restore dialog's client choice reached by Tab",
    size: "zoomed",
    answers: restoreAnswers,
    act: async (page) => {
      await openRestore(page);
      await frames(page, 2);
      await page.keyboard.press("Tab");
    },
    focus: "#restore-client",
  },
];

describe("room around what is brought into view", () => {
  for (const [number, { name, size, answers, act, focus }] of rings.entries()) {
    it(`keeps the focus ring whole with a little room beyond it: ${name}`, async () => {
      const { page, finish } = await openPage(run.browser, run.host.origin, { ...sizes[size], answer: scripted(answers) });
      await act(page);
      await frames(page, 3);
      const place = await ringRoom(page);
      assert.equal(place.focus, focus, `${name}: focus`);
      assert.ok(place.ring > 0 && place.room >= 2, `${name} at ${size}: ${place.room}px beyond a ${place.ring}px ring`);
      await page.screenshot({ path: join(artifactDir, `reveal-ring-${number + 1}-${size}.png`) });
      await finish();
    });
  }
});

// Where the focused field lies against what shows it, the window and every box that scrolls or clips
// it: the room left above and below its labels, the field, and `frame` around it when another element
// draws its frame, each with the focus ring or shadow drawn around it; negative where an edge cuts.
const fieldPlace = (page, frame) =>
  page.evaluate((frame) => {
    const focused = document.activeElement;
    // A shadow is a ring drawn by its spread (and any blur) around the box.
    const reach = (element) => {
      const style = getComputedStyle(element);
      const ring = style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
      const [, , blur = 0, spread = 0] = [...style.boxShadow.matchAll(/(-?[\d.]+)px/g)].map((m) => Number(m[1]));
      return Math.max(ring, blur + spread);
    };
    const parts = [focused, ...focused.labels, ...(frame ? [focused.closest(frame)] : [])];
    const top = Math.min(...parts.map((part) => part.getBoundingClientRect().top - reach(part)));
    const bottom = Math.max(...parts.map((part) => part.getBoundingClientRect().bottom + reach(part)));
    let view = { top: 0, bottom: window.innerHeight };
    for (let box = focused.parentElement; box !== null && box !== document.body; box = box.parentElement) {
      if (!/auto|scroll|hidden/.test(getComputedStyle(box).overflowY)) continue;
      const outer = box.getBoundingClientRect();
      view = { top: Math.max(view.top, outer.top + box.clientTop), bottom: Math.min(view.bottom, outer.top + box.clientTop + box.clientHeight) };
    }
    return { focus: focused.id, labels: focused.labels.length, ring: Math.max(...parts.map(reach)), above: top - view.top, below: view.bottom - bottom };
  }, frame);

// Each key onto the field while each edge of the window cuts it. In the small window at 200 % zoom:
// at 380×620 the key step is only 157 px taller than the window, too little for an edge to cut the field.
const keyFieldSteps = [
  ["Tab", "bottom"],
  ["Tab", "top"],
  ["Shift+Tab", "top"],
  ["Shift+Tab", "bottom"],
];

describe("key field reached by the keyboard", () => {
  it("comes into view with its frame, its focus shadow and its label", async () => {
    const { page, finish } = await openPage(run.browser, run.host.origin, { ...sizes.zoomed, answer: scripted({ app_status: { ok: statusOf() } }) });
    await toKeyStep(page);
    const cut = [];
    for (const [key, edge] of keyFieldSteps) {
      await stepOnto(page, page.locator("#api-key"), key, edge);
      await frames(page, 3);
      const place = await fieldPlace(page, ".secret-field");
      assert.equal(place.focus, "api-key", `${key}: focus`);
      assert.ok(place.ring > 0, `${key}: the focus shadow is drawn`);
      if (Math.min(place.above, place.below) < -0.5) cut.push(`${key} with the ${edge} edge across the field: ${JSON.stringify(place)}`);
      await page.screenshot({ path: join(artifactDir, `reveal-key-${key.toLowerCase().replace("+", "-")}-${edge}.png`) });
    }
    assert.deepEqual(cut, [], "the label, the frame and its shadow inside the window");
    await finish();
  });
});

// On to the model step for `edition` with one model ticked and its preview shown.
async function toModelStep(page, edition, product) {
  await page.getByRole("button", { name: "下一步" }).click();
  await waitForTitle(page, "选择要导入的客户端");
  await page.locator(".client-option", { hasText: product }).click();
  await page.locator(`.edition-option input[value="${edition}"]`).check();
  await page.getByRole("button", { name: "下一步" }).click();
  await waitForTitle(page, "输入你的 API 密钥");
  await page.fill("#api-key", "sk-labels");
  await page.keyboard.press("Enter");
  await waitForTitle(page, "选择要导入的模型");
  await page.locator(".model-row input").first().check();
  await page.waitForFunction(() => document.querySelector(".preview-pending") === null && document.querySelector(".capability-review") !== null);
}
// The preview's warnings make the page long enough below the settings for the window's top edge to cut
// the last of them.
const modelAnswers = (client) => ({
  app_status: { ok: statusOf() },
  discover_models: { ok: { ...discovery, client, models: [{ id: "model-a", name: "Model A" }, { id: "model-b", name: "Model B" }] } },
  preview_config: { ok: report("将写入 1 个模型", { warnings: Array.from({ length: 14 }, (_, i) => `已有的设置 ${i + 1} 会保留，不会被覆盖。`) }) },
});
const searchField = { name: "搜索模型", locate: (page) => page.getByLabel("搜索模型"), frame: ".search-field", edges: { zoomed: ["top"], narrow: ["top"] } };
const optionSelect = (label, edges) => ({ name: label, locate: (page) => page.getByLabel(label, { exact: true }), edges });

// Each screen with fields that have a label of their own, and for each field the edges (of the window,
// or of the box that scrolls the field) that can cut it at each size; at the others the page is too
// short, or the field too near one end of it. `frame` draws the field's frame and focus shadow where the
// field does not; a radio button or check box drawn as a card has it for its label.
const labelledScreens = [
  {
    screen: "the station dialog after a refused save",
    answers: { app_status: { ok: statusOf() } },
    open: async (page) => {
      await page.getByRole("button", { name: /添加其他中转站/ }).click();
      await page.locator("#station-name").press("Enter");
      await page.locator(".station-dialog [role=alert]").waitFor();
    },
    fields: [
      { name: "站点名称", locate: (page) => page.locator("#station-name"), edges: { zoomed: ["top"] } },
      { name: "API 地址", locate: (page) => page.locator("#station-url"), edges: { zoomed: ["bottom"] } },
    ],
  },
  {
    screen: "the station step",
    answers: { app_status: { ok: statusOf() } },
    stored: { [stationsKey]: relay },
    open: async () => {},
    fields: [{ name: "the chosen station", locate: (page) => page.locator(".station-option input:checked"), frame: ".station-row", edges: { zoomed: ["top", "bottom"] } }],
  },
  {
    screen: "the client step",
    answers: { app_status: { ok: statusOf() } },
    open: async (page) => {
      await page.getByRole("button", { name: "下一步" }).click();
      await waitForTitle(page, "选择要导入的客户端");
    },
    fields: [
      { name: "the chosen client", locate: (page) => page.locator(".client-option input:checked"), edges: { zoomed: ["top"] } },
      { name: "the chosen entry", locate: (page) => page.locator(".edition-option input:checked"), edges: { zoomed: ["top", "bottom"] } },
    ],
  },
  {
    screen: "the Codex model step",
    answers: modelAnswers("codex-desktop"),
    open: (page) => toModelStep(page, "codex-desktop", "Codex"),
    fields: [searchField, optionSelect("联网搜索", { zoomed: ["top", "bottom"], narrow: ["top", "bottom"] })],
  },
  {
    screen: "the Claude Code model step with its settings open",
    answers: modelAnswers("claude"),
    open: async (page) => {
      await toModelStep(page, "claude", "Claude");
      await page.locator(".setup-options summary").click();
    },
    fields: [
      searchField,
      ...["工具按需加载", "轻量后台任务 / Haiku", "Sonnet 别名", "Opus 别名", "Fable 别名", "子代理模型", "Artifact 工具"].map((label) =>
        optionSelect(label, { zoomed: ["top", "bottom"], narrow: ["top", "bottom"] }),
      ),
    ],
  },
  {
    screen: "the restore dialog",
    answers: restoreAnswers,
    open: openRestore,
    fields: [
      { name: "选择客户端", locate: (page) => page.locator("#restore-client"), edges: { zoomed: ["top"] } },
      { name: "同时撤销导入后的配置改动", locate: (page) => page.locator(".restore-conflict input"), edges: { zoomed: ["bottom"] } },
    ],
  },
];

describe("labelled field reached by the keyboard", () => {
  for (const [number, { screen, answers, stored = {}, open, fields }] of labelledScreens.entries()) {
    for (const size of ["zoomed", "narrow"]) {
      const steps = fields.flatMap((field) => (field.edges[size] ?? []).flatMap((edge) => ["Tab", "Shift+Tab"].map((key) => ({ field, edge, key }))));
      if (steps.length === 0) continue;
      it(`comes into view with its label, its frame and its focus ring or shadow: ${screen} at ${size}`, async () => {
        const { page, finish } = await openPage(run.browser, run.host.origin, { ...sizes[size], answer: scripted(answers), stored });
        await open(page);
        const cut = [];
        for (const { field, edge, key } of steps) {
          const target = field.locate(page);
          await stepOnto(page, target, key, edge);
          await frames(page, 3);
          assert.ok(await target.evaluate((element) => element === document.activeElement), `${field.name}: focus after ${key}`);
          const place = await fieldPlace(page, field.frame);
          assert.ok(place.labels > 0, `${field.name}: a label of its own`);
          if (Math.min(place.above, place.below) < -0.5) cut.push(`${field.name}, ${key} with the ${edge} edge across it: ${JSON.stringify(place)}`);
          const shot = `reveal-label-${number + 1}.${fields.indexOf(field) + 1}-${size}-${key.toLowerCase().replace("+", "-")}-${edge}.png`;
          await page.screenshot({ path: join(artifactDir, shot) });
        }
        assert.deepEqual(cut, [], "the label, the frame and its focus ring or shadow inside what shows them");
        await finish();
      });
    }
  }
});

// The model step on `count` models, each preview clean.
async function openModels(count, size) {
  // Every third model has a name of its own, shown above its id: rows of two heights.
  const models = Array.from({ length: count }, (_, i) => {
    const id = `model-${String(i + 1).padStart(3, "0")}`;
    return { id, name: i % 3 === 2 ? `Model ${i + 1}` : id };
  });
  const opened = await openPage(run.browser, run.host.origin, {
    ...sizes[size],
    answer: scripted({ app_status: { ok: statusOf() }, discover_models: { ok: { ...discovery, models } }, preview_config: { ok: report("ok") } }),
  });
  await toKeyStep(opened.page);
  await opened.page.fill("#api-key", "sk-rows");
  await opened.page.keyboard.press("Enter");
  await waitForTitle(opened.page, "选择要导入的模型");
  await opened.page.locator(".model-row").first().waitFor();
  return opened;
}

// Where the row holding focus lies against the list's visible part and the window, its check box's
// focus ring with it.
const focusedRow = (page) =>
  page.evaluate(() => {
    const focused = document.activeElement;
    const row = focused.closest(".model-row");
    if (row === null) return { row: null };
    const list = row.closest(".model-list");
    const outer = list.getBoundingClientRect();
    const view = { top: Math.max(0, outer.top + list.clientTop), bottom: Math.min(window.innerHeight, outer.top + list.clientTop + list.clientHeight) };
    const mark = row.querySelector(".checkbox-mark");
    const style = getComputedStyle(mark);
    const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
    const markBox = mark.getBoundingClientRect();
    const box = row.getBoundingClientRect();
    const top = Math.min(box.top, markBox.top - reach);
    const bottom = Math.max(box.bottom, markBox.bottom + reach);
    return {
      row: Number(row.getAttribute("aria-posinset")),
      ring: style.outlineStyle !== "none",
      shown: top >= view.top - 0.5 && bottom <= view.bottom + 0.5,
      at: `${top}–${bottom} of ${view.top}–${view.bottom}`,
    };
  });

// Leaves row `index` (its place, from 1) partly in view at the edge that the next move goes toward
// (down for Tab, up for Shift+Tab): 60 % of it shows, its middle too, so the browser finds its check
// box in view and moves nothing. The edge is the list's, with the list whole in the window, or the
// window's, with the row whole in the list.
const cutAtEdge = (page, index, down, edge) =>
  page.evaluate(
    async ({ index, down, edge }) => {
      const list = document.querySelector(".model-list");
      const row = list.querySelector(`.model-row[aria-posinset="${index}"]`);
      const inner = () => {
        const box = list.getBoundingClientRect();
        return { top: box.top + list.clientTop, bottom: box.top + list.clientTop + list.clientHeight };
      };
      // How far the row lies past the point where 60 % of it is on the near side of the edge.
      const past = (at) => {
        const box = row.getBoundingClientRect();
        return down ? box.top + 0.6 * box.height - at : box.bottom - 0.6 * box.height - at;
      };
      if (edge === "list") {
        list.scrollIntoView({ block: "nearest" });
        list.scrollTop += past(down ? inner().bottom : inner().top);
      } else {
        const box = row.getBoundingClientRect();
        if (box.top < inner().top) list.scrollTop += box.top - inner().top;
        else if (box.bottom > inner().bottom) list.scrollTop += box.bottom - inner().bottom;
        window.scrollBy(0, past(down ? window.innerHeight : 0));
      }
      for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    },
    { index, down, edge },
  );

describe("model row reached by Tab", () => {
  for (const count of [4, 300]) {
    it(`shows the whole row and its ring, with ${count} models`, async () => {
      for (const size of ["wide", "start", "zoomed"]) {
        const { page, finish } = await openModels(count, size);
        await page.getByRole("button", { name: "全选" }).focus();
        await page.keyboard.press("Tab");
        // Down to the fourth row, or the sixth, and back up to the first; in the small window every
        // other row is cut by the window's edge instead of the list's.
        const last = Math.min(count, 6);
        const moves = [...Array(last - 1).fill("Tab"), ...Array(last - 1).fill("Shift+Tab")];
        let at = 1;
        for (const [index, key] of moves.entries()) {
          const down = key === "Tab";
          const edge = size === "zoomed" && index % 2 === 1 ? "window" : "list";
          await cutAtEdge(page, down ? at + 1 : at - 1, down, edge);
          await page.keyboard.press(key);
          at += down ? 1 : -1;
          await frames(page, 2);
          const place = await focusedRow(page);
          assert.equal(place.row, at, `${size}, ${key} reaches row ${at}`);
          assert.ok(place.ring && place.shown, `${size}, move ${index + 1} (${key}, cut by the ${edge}): row ${at} and its ring lie at ${place.at}`);
          if (index === last - 2) await page.screenshot({ path: join(artifactDir, `reveal-row-${count}-${size}.png`) });
        }
        await finish();
      }
    });
  }
});
