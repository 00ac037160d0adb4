// The model list's place as a person moves through it: a search taken back, End and Home, a new window
// width; and what a screen reader tells of a row that cannot be ticked. The page comes from the
// page-host, with the window's exact headers.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { report, statusOf } from "./answers.mjs";
import { frames, it, openPage, shot, useHost, waitForTitle } from "./harness.mjs";

const run = useHost("list");

const modelsOf = (count) => Array.from({ length: count }, (_, i) => ({ id: `model-${String(i).padStart(4, "0")}`, name: `Model ${i}` }));

async function openList(models, { product = "Codex", viewport } = {}) {
  const answers = {
    app_status: { ok: statusOf() },
    discover_models: {
      ok: { discoveryId: "1-1", client: "codex-desktop", baseUrl: "https://relay.localhost", models, capabilities: { models: {} } },
    },
    preview_config: { ok: report("ok") },
  };
  const opened = await openPage(run.browser, run.host.origin, {
    answer: async (name) => answers[name] ?? { err: `unexpected ${name}` },
    ...(viewport ? { viewport } : {}),
  });
  const { page } = opened;
  await page.getByRole("button", { name: "下一步" }).click();
  await page.locator(".client-option", { hasText: product }).click();
  await page.getByRole("button", { name: "下一步" }).click();
  await page.fill("#api-key", "sk-scripted");
  await page.getByRole("button", { name: "获取可用模型" }).click();
  await waitForTitle(page, "选择要导入的模型");
  await page.locator(".model-row").first().waitFor();
  return opened;
}

// What the list shows: how far it is scrolled and how far it could be, the rows in its view (check box
// labels), whether blank space kept for rows not drawn shows in it, and where the first and last row
// lie against the view's top and bottom edges when they are drawn.
const viewOf = (page) =>
  page.evaluate(() => {
    const list = document.querySelector(".model-list");
    const view = list.getBoundingClientRect();
    const inner = { top: view.top + list.clientTop, bottom: view.top + list.clientTop + list.clientHeight };
    const seen = (box) => box.bottom > inner.top + 0.5 && box.top < inner.bottom - 0.5;
    const rows = [...list.querySelectorAll(".model-row")];
    const edge = (row) => {
      if (row === undefined) return null;
      const box = row.getBoundingClientRect();
      return { top: box.top - inner.top, bottom: inner.bottom - box.bottom };
    };
    const count = Number(rows[0]?.getAttribute("aria-setsize"));
    return {
      top: list.scrollTop,
      max: list.scrollHeight - list.clientHeight,
      height: list.scrollHeight,
      rows: rows.filter((row) => seen(row.getBoundingClientRect())).map((row) => row.querySelector("input").getAttribute("aria-label")),
      blank: [...list.querySelectorAll(".model-spacer")].some((spacer) => seen(spacer.getBoundingClientRect())),
      first: edge(rows.find((row) => row.getAttribute("aria-posinset") === "1")),
      last: edge(rows.find((row) => row.getAttribute("aria-posinset") === String(count))),
    };
  });

const scrollTo = async (page, where) => {
  await page.locator(".model-list").evaluate((list, where) => (list.scrollTop = where === "end" ? list.scrollHeight : where), where);
  await frames(page, 3);
};

describe("model list window", () => {
  it("keeps the place a search was scrolled to when the search is cleared, long list or short", async () => {
    // Fifty models are drawn whole; more are drawn near the view.
    for (const count of [50, 51, 300, 5000]) {
      const { page, finish } = await openList(modelsOf(count));
      // To the end of the whole list (twice: the rows met there may change its height once measured).
      await scrollTo(page, "end");
      await scrollTo(page, "end");
      assert.equal((await viewOf(page)).rows.at(-1), `导入 model-${String(count - 1).padStart(4, "0")}`, `${count}: at the end`);
      const search = page.getByLabel("搜索模型");
      await search.fill("model-000");
      await page.locator(".list-heading > span").filter({ hasText: "找到 10 个" }).waitFor();
      await scrollTo(page, "end");
      const searched = await viewOf(page);
      assert.ok(searched.top > 0, `${count}: the ten rows scroll`);
      assert.deepEqual(searched.rows.slice(-3), ["导入 model-0007", "导入 model-0008", "导入 model-0009"]);
      await search.fill("");
      await page.locator(".list-heading > span").filter({ hasText: "可用模型" }).waitFor();
      await frames(page, 3);
      const cleared = await viewOf(page);
      assert.equal(cleared.top, searched.top, `${count}: scrolled as far as the search was`);
      assert.deepEqual(cleared.rows, searched.rows, `${count}: the same rows in view`);
      assert.equal(cleared.blank, false, `${count}: rows drawn in the whole view`);
      if (count === 5000) await shot(page, "list-search-cleared");
      await finish();
    }
  });

  it("goes to the last and the first row with one End or Home, and after the width changes", async () => {
    // The window's two sizes: at the narrow one names take another size and rows another height.
    const sizes = [
      ["wide", { width: 740, height: 800 }],
      ["narrow", { width: 380, height: 620 }],
    ];
    for (const count of [300, 5000]) {
      const { page, finish } = await openList(modelsOf(count));
      const lastLabel = `导入 model-${String(count - 1).padStart(4, "0")}`;
      await page.getByRole("button", { name: "全选" }).focus();
      await page.keyboard.press("Tab");
      for (const [size, viewport] of sizes) {
        await page.setViewportSize(viewport);
        await frames(page, 3);
        // The keys, and the scroll bar dragged to either end.
        const press = (key) => () => page.keyboard.press(key);
        const drag = (where) => () => page.locator(".model-list").evaluate((list, where) => (list.scrollTop = where === "end" ? list.scrollHeight : 0), where);
        for (const [key, act, edge] of [
          ["End", press("End"), "last"],
          ["Home", press("Home"), "first"],
          ["End", press("End"), "last"],
          ["a drag to the top", drag("top"), "first"],
          ["a drag to the end", drag("end"), "last"],
          ["Home", press("Home"), "first"],
        ]) {
          await act();
          // In the first frames drawn after the key, and still after the rows there are measured.
          for (const moment of ["at once", "later"]) {
            if (moment === "later") await page.waitForTimeout(300);
            await frames(page, 2);
            const view = await viewOf(page);
            const what = `${count} ${size}: ${key} ${moment}`;
            assert.ok(Math.abs(view.top - (edge === "last" ? view.max : 0)) < 1, `${what}: scrolled to the ${edge === "last" ? "end" : "top"} (${view.top} of ${view.max})`);
            assert.ok(view[edge] !== null && Math.abs(view[edge][edge === "last" ? "bottom" : "top"]) < 1, `${what}: the ${edge} row at the edge of the view`);
            assert.equal(view.blank, false, `${what}: rows drawn in the whole view`);
          }
          assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "导入 model-0000", "focus stays on its row");
        }
        // Rows met at either end give the height of those not drawn: measured at this width, the list's
        // height is all rows at this width's height, give or take a fraction of a pixel a row.
        const rowHeight = await page.locator('.model-row[data-index="1"]').evaluate((row) => row.getBoundingClientRect().height);
        const { height } = await viewOf(page);
        assert.ok(Math.abs(height - count * rowHeight) < count * 0.25, `${count} ${size}: ${height} px for ${count} rows of ${rowHeight} px`);
        await page.keyboard.press("End");
        await frames(page, 2);
        assert.equal((await viewOf(page)).rows.at(-1), lastLabel);
        if (count === 5000) await shot(page, `list-end-${size}`);
        await page.keyboard.press("Home");
      }
      await finish();
    }
  });
});

describe("model list reasons", () => {
  it("tells why a row cannot be ticked as its check box's description, keeping its name", async () => {
    // Claude Desktop takes the Claude families alone; a short list and one drawn near its view.
    const claude = (i) => ({ id: `claude-sonnet-4-${i}`, name: `Claude ${i}` });
    for (const models of [
      [claude(0), { id: "gpt-5", name: "GPT-5" }, { id: "dall-e-3", name: "DALL·E 3" }, claude(1)],
      modelsOf(300).map((m, i) => (i % 4 === 1 ? claude(i) : m)),
    ]) {
      const { page, finish } = await openList(models, { product: "Claude" });
      // The check boxes as the browser gives them to a screen reader.
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Accessibility.enable");
      const { nodes } = await cdp.send("Accessibility.getFullAXTree");
      const boxes = nodes
        .filter((node) => node.role?.value === "checkbox" && !node.ignored)
        .map((node) => ({ name: node.name?.value, description: node.description?.value ?? "" }));
      const drawn = await page.locator(".model-row input").evaluateAll((inputs) => inputs.map((input) => input.getAttribute("aria-label")));
      assert.ok(drawn.length >= 4);
      assert.deepEqual(
        boxes,
        drawn.map((name) => ({ name, description: name.startsWith("导入 claude-") ? "" : "不兼容此入口" })),
        `${models.length} models`,
      );
      // Each row's description is its own mark, named by a name no other element bears.
      const links = await page.locator(".model-row input[aria-describedby]").evaluateAll((inputs) =>
        inputs.map((input) => {
          const id = input.getAttribute("aria-describedby");
          return { id, bearers: document.querySelectorAll(`[id="${CSS.escape(id)}"]`).length, own: input.closest(".model-row").querySelector(".model-unavailable")?.id === id };
        }),
      );
      assert.equal(new Set(links.map((link) => link.id)).size, links.length, "one name for each row's reason");
      for (const link of links) assert.deepEqual({ bearers: link.bearers, own: link.own }, { bearers: 1, own: true }, link.id);
      await cdp.detach();
      if (models.length === 300) await shot(page, "list-reasons");
      await finish();
    }
  });
});
