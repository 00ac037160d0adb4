// The restore dialog over the real core. Each case makes a fixture home of its own and imports into it
// with `qmdev session` (some imports stopped by a crash at a named step, as a killed program leaves
// them), then starts a page-host afresh on that home and restores from the page.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe } from "node:test";
import { artifactDir, hostAnswer, it, launchBrowser, makeHome, openPage, qmdevPath, recordFocus, shot, startHost, startStation } from "./harness.mjs";

const station = {
  models: { object: "list", data: [{ id: "claude-sonnet-4-5", display_name: "Claude Sonnet 4.5" }, { id: "claude-haiku-4-5" }] },
  route: {
    object: "harbelon.connect_capabilities",
    schema_version: 1,
    models: { "claude-sonnet-4-5": { messages: { status: "supported" } }, "claude-haiku-4-5": { messages: { status: "supported" } } },
  },
};
const settingsText = '{\n  "theme": "dark"\n}\n';

const run = {};
before(async () => {
  run.browser = await launchBrowser();
  run.stationHome = makeHome("restore-station");
  run.station = await startStation(run.stationHome, station);
});
after(async () => {
  await run.browser?.close();
  await run.station?.stop();
  run.stationHome?.remove();
});

// A home whose Claude Code settings hold the user's own text; `cleanup` collects what to stop.
function claudeHome(label, cleanup) {
  const home = makeHome(label);
  cleanup.push(async () => home.remove());
  const settings = join(home.home, ".claude", "settings.json");
  mkdirSync(dirname(settings), { recursive: true });
  writeFileSync(settings, settingsText);
  return { home, settings };
}

// One Claude Code import through the real commands; with `faults`, the process stops as told.
function importClaude(home, { faults, model = "claude-sonnet-4-5" } = {}) {
  const discover = { input: { client: "claude", apiKey: "sk-restore", baseUrl: run.station.baseUrl } };
  const input = { input: { discoveryId: "$discoveryId", selectedModels: [model], defaultModel: model } };
  const lines = `discover_models ${JSON.stringify(discover)}\nimport_config ${JSON.stringify(input)}\n`;
  const env = { ...home.env, ...(faults ? { QM_FAULTS: faults } : {}) };
  const done = spawnSync(qmdevPath, ["session"], { env, input: lines, encoding: "utf8", timeout: 30_000 });
  if (faults) assert.equal(done.signal, "SIGKILL", `the import stopped at ${faults}: ${done.stdout}`);
  else assert.equal(done.status, 0, done.stdout);
}

// A "claude" in the home's PATH that answers its version after `seconds`, as a slow machine does.
function slowClaude(home, seconds) {
  const bin = join(home.root, "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "claude"), `#!/bin/sh\nsleep ${seconds}\necho '2.1.3 (Claude Code)'\n`);
  chmodSync(join(bin, "claude"), 0o755);
}

async function openOver(home, cleanup, options = {}) {
  const host = await startHost(home);
  cleanup.push(host.stop);
  const opened = await openPage(run.browser, host.origin, { answer: hostAnswer(host.origin), ...options });
  // The start-up status has come, so that the dialog opens over a page that knows it.
  for (let i = 0; !opened.calls.some(([name, , answer]) => name === "app_status" && answer); i++) {
    assert.ok(i < 1500, "the start-up status");
    await new Promise((r) => setTimeout(r, 20));
  }
  return { ...opened, origin: host.origin };
}

async function openDialog(page) {
  await page.getByRole("button", { name: "恢复原配置" }).first().click();
  const dialog = page.getByRole("dialog", { name: "恢复原配置" });
  await dialog.locator("#restore-client").waitFor();
  return dialog;
}

// The status read again after a restore has come: 完成 no longer says it is unavailable.
const refreshed = (page) =>
  page.waitForFunction(() => {
    const done = document.querySelector(".restore-actions .primary-button");
    return done?.textContent === "完成" && !done.disabled && done.getAttribute("aria-disabled") !== "true";
  });

// Runs `body` with a list of clean-ups that are run afterwards, last first, whatever happens.
async function withCleanup(body) {
  const cleanup = [];
  try {
    await body(cleanup);
  } finally {
    for (const step of cleanup.reverse()) await step();
  }
}

// The parts of the element, in CSS pixels, that lie outside what the dialog's scrolling body (or the
// dialog, for what is not in the body) and the window show.
const hiddenPart = (element) =>
  element.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const view = (el.closest(".restore-body") ?? el.closest("dialog")).getBoundingClientRect();
    const top = Math.max(view.top, 0);
    const bottom = Math.min(view.bottom, window.innerHeight);
    return { above: Math.max(0, top - box.top), below: Math.max(0, box.bottom - bottom) };
  });

describe("restore over the real core", () => {
  it("shows the box that unlocks 恢复 when the dialog opens at 200 % zoom", () =>
    withCleanup(async (cleanup) => {
      const { home, settings } = claudeHome("restore-zoom", cleanup);
      importClaude(home);
      // The user's own change after the import: the restore needs consent to undo it.
      writeFileSync(settings, readFileSync(settings, "utf8").replace('"theme": "dark"', '"theme": "light"'));
      const { page, finish } = await openOver(home, cleanup, { viewport: { width: 400, height: 300 }, zoom: 2 });
      const dialog = await openDialog(page);
      const box = dialog.locator(".restore-conflict");
      await box.waitFor();
      assert.equal(await box.textContent(), "同时撤销导入后的配置改动");
      const restore = dialog.getByRole("button", { name: "恢复", exact: true });
      assert.equal(await restore.isDisabled(), true);
      // The window as the user sees it, not the whole page.
      await page.screenshot({ path: join(artifactDir, "restore-zoom-modified.png") });
      assert.deepEqual(await hiddenPart(box), { above: 0, below: 0 }, "the box is in view");
      // What has focus is in view as well.
      const focused = page.locator(":focus");
      assert.deepEqual(await hiddenPart(focused), { above: 0, below: 0 }, "the focused control is in view");
      await box.locator("input").check();
      assert.equal(await restore.isEnabled(), true);
      await restore.click();
      await dialog.getByRole("heading", { name: "已恢复" }).waitFor();
      assert.equal(readFileSync(settings, "utf8"), settingsText);
      await finish();
    }));

  it("keeps focus on a control while the status is read again after a restore", () =>
    withCleanup(async (cleanup) => {
      const { home, settings } = claudeHome("restore-focus", cleanup);
      importClaude(home);
      slowClaude(home, 1.5);
      const { page, calls, finish } = await openOver(home, cleanup, { timeout: 30_000 });
      const dialog = await openDialog(page);
      // Every change of focus from the click on 恢复 on.
      const focusSeen = await recordFocus(page);
      const statusCalls = () => calls.filter(([name]) => name === "app_status").length;
      const before = statusCalls();
      await dialog.getByRole("button", { name: "恢复", exact: true }).click();
      await dialog.getByRole("heading", { name: "已恢复" }).waitFor();
      const done = dialog.getByRole("button", { name: "完成" });
      await refreshed(page);
      // The refresh went through the slow probe while the finished restore was on screen.
      assert.equal(statusCalls(), before + 1);
      const seen = await focusSeen();
      assert.equal(seen.includes("body"), false, `focus never on the page body: ${seen.join(" → ")}`);
      // Before the click focus was somewhere in the dialog; a click focuses 恢复 as it turns busy.
      assert.deepEqual(seen.slice(seen.indexOf("button 正在恢复… (busy)")), ["button 正在恢复… (busy)", "button 完成 (busy)", "button 完成"]);
      assert.equal(await done.evaluate((el) => el === document.activeElement), true);
      assert.equal(readFileSync(settings, "utf8"), settingsText);
      await done.click();
      await dialog.waitFor({ state: "detached" });
      await finish();
    }));

  // After an interrupted import is undone, the dialog offers to go on only when the list still has a
  // point for the client: a second import leaves the first one's backup, a first import nothing, also
  // when it was stopped only after writing its own backup.
  const lastLine = "重新打开 Claude Code · 终端 即可生效。";
  const interrupted = [
    { name: "a first import", imports: 0, crash: "file-written-1", line: lastLine, more: false },
    { name: "a first import", imports: 0, crash: "backup-written", line: lastLine, more: false },
    { name: "a second import", imports: 1, crash: "file-written-1", line: "还可以继续恢复到最初导入前。", more: true },
  ];
  for (const c of interrupted) {
    it(`promises a further restore only when one remains, after undoing ${c.name} stopped at ${c.crash}`, () =>
      withCleanup(async (cleanup) => {
        const { home, settings } = claudeHome("restore-pending", cleanup);
        for (let i = 0; i < c.imports; i++) importClaude(home, { model: "claude-haiku-4-5" });
        const beforeCrash = readFileSync(settings, "utf8");
        importClaude(home, { faults: `crash=${c.crash}` });
        const { page, origin, finish } = await openOver(home, cleanup);
        const dialog = await openDialog(page);
        assert.equal(await page.inputValue("#restore-client"), "claude");
        assert.equal(await dialog.locator(".restore-hint").first().textContent(), "上次导入未完成，将先撤回那次修改。");
        await dialog.getByRole("button", { name: "恢复", exact: true }).click();
        await dialog.getByRole("heading", { name: "已撤回未完成的导入" }).waitFor();
        await refreshed(page);
        await shot(page, `restore-pending-${interrupted.indexOf(c) + 1}`);
        assert.equal(readFileSync(settings, "utf8"), beforeCrash, "the interrupted import is undone");
        assert.equal(await dialog.locator(".restore-complete p").textContent(), c.line);
        const goOn = dialog.getByRole("button", { name: "继续恢复" });
        assert.equal(await goOn.count(), c.more ? 1 : 0);
        // What the dialog promised is what the core's list says now.
        const points = (await hostAnswer(origin)("restore_points", {})).ok;
        assert.equal(points.find((p) => p.client === "claude").available, c.more);
        if (c.more) {
          await goOn.click();
          await dialog.locator("#restore-client").waitFor();
          assert.equal(await page.inputValue("#restore-client"), "claude");
        }
        await finish();
      }));
  }
});

// Takes the write lock as another import would, until release() is awaited (or the case ends).
async function holdLock(home, cleanup) {
  const holder = spawn(qmdevPath, ["hold-lock"], { env: home.env, stdio: ["pipe", "pipe", "inherit"] });
  const release = () =>
    new Promise((ok) => {
      if (holder.exitCode !== null || holder.signalCode !== null) return ok();
      holder.once("exit", () => ok());
      holder.stdin.end();
    });
  cleanup.push(release);
  const said = await new Promise((ok, fail) => {
    holder.once("exit", (code) => fail(new Error(`qmdev hold-lock exited with ${code}`)));
    holder.stdout.once("data", (data) => ok(String(data).trim()));
  });
  assert.equal(said, "locked");
  return { release };
}

describe("double click over the real core", () => {
  // 恢复 refused, with 重新检查 offered: either the user changed the file after the list was read, so
  // the box that consents to undoing that change was not shown yet, or another import held the lock
  // after the user had ticked the box, which reading the list again unticks. A person then double-clicks
  // 重新检查; in a small window the list read again puts the box under the pointer before the second
  // press. Only a press meant for the box ticks it, by mouse (`tick`: "click") or by keyboard ("Space").
  const cases = [
    { refusal: "changed", viewport: { width: 380, height: 620 }, tick: "click" },
    { refusal: "changed", viewport: { width: 400, height: 300 }, zoom: 2, tick: "Space" },
    { refusal: "locked", viewport: { width: 400, height: 300 }, zoom: 2, tick: "click" },
  ];
  const sentences = { changed: "备份或当前配置已经变化，请刷新预览后再恢复。", locked: "另一个导入操作正在进行，请稍后重试。" };
  for (const [index, c] of cases.entries()) {
    const size = `${c.viewport.width}x${c.viewport.height}${c.zoom ? ` at ${c.zoom * 100} % zoom` : ""}`;
    it(`ticks no box with the second press of a double click on 重新检查 after a restore refused as ${c.refusal}, ${size}`, () =>
      withCleanup(async (cleanup) => {
        const { home, settings } = claudeHome("restore-double", cleanup);
        importClaude(home);
        const changed = readFileSync(settings, "utf8").replace('"theme": "dark"', '"theme": "light"');
        if (c.refusal === "locked") writeFileSync(settings, changed);
        const { page, calls, finish } = await openOver(home, cleanup, { viewport: c.viewport, zoom: c.zoom });
        const dialog = await openDialog(page);
        const box = dialog.locator(".restore-conflict input");
        const restore = dialog.getByRole("button", { name: "恢复", exact: true });
        if (c.refusal === "locked") {
          await box.check();
          const lock = await holdLock(home, cleanup);
          await restore.click();
          await dialog.getByRole("alert").waitFor();
          await lock.release();
        } else {
          assert.equal(await box.count(), 0, "the file is unchanged when the list is read");
          writeFileSync(settings, changed);
          await restore.click();
        }
        assert.equal(await dialog.locator("[role=alert] span").textContent(), sentences[c.refusal]);

        // The two presses of a double click on 重新检查, the second with its click count and 200 ms
        // after the first, once the list read again is shown.
        const retry = dialog.getByRole("button", { name: "重新检查" });
        await retry.scrollIntoViewIfNeeded();
        const area = await retry.boundingBox();
        const point = [area.x + area.width / 2, area.y + area.height / 2];
        await page.mouse.move(...point);
        await page.mouse.down({ clickCount: 1 });
        await page.mouse.up({ clickCount: 1 });
        await Promise.all([new Promise((r) => setTimeout(r, 200)), box.waitFor()]);
        const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest(".restore-conflict") != null, point);
        assert.equal(under, true, "the list read again puts the box under the pointer");
        await page.mouse.down({ clickCount: 2 });
        await page.mouse.up({ clickCount: 2 });
        await page.screenshot({ path: join(artifactDir, `restore-double-click-${index + 1}.png`) });
        assert.equal(await box.isChecked(), false, "the second press ticks nothing");
        assert.equal(await restore.isDisabled(), true);
        // One more press on 恢复 restores nothing: the file keeps the user's change.
        await restore.click({ force: true });
        assert.equal(calls.filter(([name]) => name === "restore_config").length, 1);
        assert.equal(readFileSync(settings, "utf8"), changed);

        // A press meant for the box ticks it at once, and 恢复 then undoes the change too.
        if (c.tick === "click") await box.click();
        else await box.press("Space");
        assert.equal(await box.isChecked(), true);
        await restore.click();
        await dialog.getByRole("heading", { name: "已恢复" }).waitFor();
        assert.equal(readFileSync(settings, "utf8"), settingsText);
        await finish();
      }));
  }
});
