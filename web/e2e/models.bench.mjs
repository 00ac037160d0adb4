// How the model step keeps up with a long list: ticking one model, one keystroke in the search field,
// a keystroke and a paste that narrow the whole list to a few hundred rows, and the select-all button,
// each with 50 and with 5,000 models, in one Chromium through the page-host (the embedded page as the
// window serves it). Every figure runs from the input event's time stamp to the end of the first frame
// whose page shows the outcome (the summary's count, or the list heading's count).
// Prints the medians and ratio = time with 5,000 / time with 50, taking one frame (17 ms) as the least,
// so that a change too quick to see counts as one frame; the goal is a ratio of at most 3.
//
//   make bench-page          (QM_BENCH_ROUNDS=N sets the number of rounds, 3 by default)
import { statusOf, report } from "./answers.mjs";
import { launchBrowser, makeHome, openPage, startHost, waitForTitle } from "./harness.mjs";

const sizes = [50, 5000];
const rounds = Number(process.env.QM_BENCH_ROUNDS ?? 3);
const perRound = { tick: 8, keystroke: 8, narrowKey: 4, narrowPaste: 4, selectAll: 3 };
const frame = 17;
const goal = 3;

// Of every 50 models, three are named "… Vision" and two "… Pro": no other name or id holds a "v" or a
// "p", so typing "p" lists 200 of 5,000 models (2 of 50), and pasting "vision" lists 300 (3 of 50).
const tagOf = (i) => (i % 50 < 3 ? " Vision" : i % 50 < 5 ? " Pro" : "");
const modelsOf = (count) =>
  Array.from({ length: count }, (_, i) => ({ id: `model-${String(i).padStart(4, "0")}`, name: `Model ${i}${tagOf(i)}` }));

// The page's own listing rule, so that the expected heading is known before the key is pressed.
const listedCount = (models, search) => {
  const needle = search.trim().toLowerCase();
  return needle === "" ? models.length : models.filter((m) => `${m.id} ${m.name}`.toLowerCase().includes(needle)).length;
};

// Arms one measurement in the page: the first `event` of the given type starts it, and it ends after
// the first frame drawn once `selector`'s text reads `text`.
function arm(page, event, selector, text) {
  return page.evaluate(
    ([event, selector, text]) => {
      window.__qmMeasured = new Promise((resolve) => {
        let start = null;
        window.addEventListener(event, (e) => (start ??= e.timeStamp), { capture: true, once: true });
        const next = () =>
          requestAnimationFrame(() =>
            setTimeout(() => {
              if (start !== null && document.querySelector(selector)?.textContent === text) resolve(performance.now() - start);
              else next();
            }, 0),
          );
        next();
      });
    },
    [event, selector, text],
  );
}
const measured = (page) => page.evaluate(() => window.__qmMeasured);

// Lets the preview call that follows a change (150 ms later) answer and draw before the next figure.
const settle = (page) => page.waitForTimeout(350);

async function toModels(page) {
  await page.getByRole("button", { name: "下一步" }).click();
  await page.getByRole("button", { name: "下一步" }).click();
  await page.fill("#api-key", "sk-bench");
  await page.getByRole("button", { name: "获取可用模型" }).click();
  await waitForTitle(page, "选择要导入的模型");
  await page.locator(".model-row").first().waitFor();
}

async function measureSize(browser, origin, count, figures) {
  const models = modelsOf(count);
  const answers = {
    app_status: { ok: statusOf() },
    discover_models: {
      ok: { discoveryId: "1-1", client: "codex-desktop", baseUrl: "https://relay.localhost", models, capabilities: { models: {} } },
    },
    preview_config: { ok: report("ok") },
  };
  const { page, finish } = await openPage(browser, origin, {
    answer: async (name) => answers[name] ?? { err: `unexpected ${name}` },
    timeout: 60_000,
  });
  await toModels(page);
  const summary = ".selection-summary strong";

  // Ticks and unticks the first rows of the list with the mouse, as a person would.
  for (let i = 0; i < perRound.tick; i++) {
    const row = page.locator(".model-row label").nth(Math.floor(i / 2) % 3);
    const box = await row.boundingBox();
    await settle(page);
    await arm(page, "click", summary, i % 2 === 0 ? "1" : "0");
    await page.mouse.click(box.x + 40, box.y + box.height / 2);
    figures.tick[count].push(await measured(page));
  }

  // Types into the search field and takes the letters back out again.
  await page.getByLabel("搜索模型").focus();
  let search = "";
  const keys = ["1", "2", "Backspace", "Backspace"];
  for (let i = 0; i < perRound.keystroke; i++) {
    const key = keys[i % keys.length];
    search = key === "Backspace" ? search.slice(0, -1) : search + key;
    const heading = search === "" ? "可用模型" : `找到 ${listedCount(models, search)} 个`;
    await settle(page);
    await arm(page, "keydown", ".list-heading > span", heading);
    await page.keyboard.press(key);
    figures.keystroke[count].push(await measured(page));
  }

  // From the whole list, one keystroke or one paste that leaves a few hundred rows of the 5,000; the
  // search is emptied again between the figures.
  const narrowings = [
    ["narrowKey", "keydown", (field) => field.press("p"), "p"],
    ["narrowPaste", "input", () => page.keyboard.insertText("vision"), "vision"],
  ];
  const field = page.getByLabel("搜索模型");
  for (const [kind, event, act, search] of narrowings) {
    for (let i = 0; i < perRound[kind]; i++) {
      await field.fill("");
      await page.locator(".list-heading > span").filter({ hasText: "可用模型" }).waitFor();
      await settle(page);
      await arm(page, event, ".list-heading > span", `找到 ${listedCount(models, search)} 个`);
      await act(field);
      figures[kind][count].push(await measured(page));
    }
  }
  await field.fill("");

  // Select-all from an empty selection; fetching the models again empties it between the figures.
  for (let i = 0; i < perRound.selectAll; i++) {
    if (i > 0) {
      await page.getByRole("button", { name: "上一步" }).click();
      await page.getByRole("button", { name: "获取可用模型" }).click();
      await waitForTitle(page, "选择要导入的模型");
      await page.locator(".model-row").first().waitFor();
    }
    const button = await page.getByRole("button", { name: "全选" }).boundingBox();
    await settle(page);
    await arm(page, "click", summary, String(Math.min(count, 200)));
    await page.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
    figures.selectAll[count].push(await measured(page));
  }
  await finish();
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const browser = await launchBrowser();
const home = makeHome("bench");
const host = await startHost(home);
const figures = Object.fromEntries(Object.keys(perRound).map((kind) => [kind, Object.fromEntries(sizes.map((n) => [n, []]))]));
try {
  // The sizes alternate within each round, so that a slower phase of the machine hits both.
  for (let round = 0; round < rounds; round++) {
    for (const count of round % 2 === 0 ? sizes : [...sizes].reverse()) await measureSize(browser, host.origin, count, figures);
  }
} finally {
  await browser.close();
  await host.stop();
  home.remove();
}

let met = true;
const labels = {
  tick: "tick one model",
  keystroke: "search keystroke",
  narrowKey: "keystroke to 200",
  narrowPaste: "paste to 300",
  selectAll: "select-all",
};
console.log(`model step, ${rounds} round(s); median ms (all samples), ratio = ${sizes[1]} / max(${sizes[0]}, ${frame} ms)`);
for (const kind of Object.keys(perRound)) {
  const [small, large] = sizes.map((n) => median(figures[kind][n]));
  const ratio = large / Math.max(small, frame);
  met &&= ratio <= goal;
  const samples = sizes.map((n) => `${n}: ${figures[kind][n].map((v) => v.toFixed(0)).join(" ")}`).join("; ");
  console.log(
    `${labels[kind].padEnd(17)} ${small.toFixed(1).padStart(7)} ms  ${large.toFixed(1).padStart(7)} ms  ratio ${ratio.toFixed(2)}   (${samples})`,
  );
}
console.log(met ? `every ratio is at most ${goal}` : `a ratio is above ${goal}`);
