// What the page brings into the window after an action: the sentence it shows in answer, beside the
// control that keeps focus, and the whole model row that Tab reaches. Measured at the window's sizes,
// the smallest at 200 % zoom. The Codex preview runs on the real core and a fake station; the other
// answers are scripted.
import assert from "node:assert/strict";
import { join } from "node:path";
import { describe } from "node:test";
import { report, statusOf } from "./answers.mjs";
import { artifactDir, frames, hostAnswer, it, openPage, useHost, waitForTitle } from "./harness.mjs";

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
    options: () => ({
      answer: hostAnswer(run.host.origin),
      stored: {
        [stationsKey]: JSON.stringify({ version: 1, selected: "custom-fake", custom: [{ id: "custom-fake", name: "Fake", baseUrl: run.station.baseUrl }] }),
      },
    }),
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
