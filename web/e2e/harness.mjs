// Shared pieces of the browser tests that drive the page as it runs in the window: Chromium, the
// page-host (the embedded page and the real commands on 127.0.0.1), the fake station, and a bridge
// whose transport runs through Playwright, so that the page's own policy (connect-src 'none') stays
// exactly as shipped.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { after, before, it as nodeIt } from "node:test";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const artifactDir = resolve(process.env.QM_TEST_ARTIFACTS ?? join(here, "..", "test-results"));
export const qmdevPath = resolve(process.env.QM_QMDEV ?? join(here, "..", "..", "build", "tests", "qmdev"));
const chromiumPath = process.env.QM_CHROMIUM ?? "/usr/bin/chromium";

// Every test is bounded on its own; the ctest entry bounds the whole run.
export const it = (name, fn) => nodeIt(name, { timeout: 120_000 }, fn);

export async function launchBrowser() {
  mkdirSync(artifactDir, { recursive: true });
  return chromium.launch({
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
}

// Starts a qmdev subcommand that prints its base URL on the first line and keeps running; it stops
// when its standard input closes (page-host) or when it is killed (station).
async function startQmdev(args, env) {
  const child = spawn(qmdevPath, args, { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const output = [];
  const first = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`qmdev ${args[0]} did not start`)), 20_000);
    child.once("exit", (code) => fail(new Error(`qmdev ${args[0]} exited with ${code}`)));
    lines.once("line", (line) => {
      clearTimeout(timer);
      ok(line);
    });
  });
  lines.on("line", (line) => output.push(line));
  assert.match(first, /^https?:\/\/127\.0\.0\.1:\d+$/);
  const stop = () =>
    new Promise((ok) => {
      if (child.exitCode !== null || child.signalCode !== null) return ok();
      child.once("exit", () => ok());
      child.stdin.end();
      setTimeout(() => child.exitCode === null && child.kill("SIGTERM"), 2_000).unref();
    });
  return { url: first, child, output, stop };
}

// A fixture home: every location variable points inside it, so the commands never touch a real
// folder. The host runs with a PATH of its own, so no installed client is found unless a test puts one.
export function makeHome(label) {
  const root = mkdtempSync(join(tmpdir(), `qm-${label}-`));
  const home = join(root, "home");
  mkdirSync(home, { recursive: true });
  const env = {
    HOME: home,
    PATH: join(root, "bin"),
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    LANG: "C.UTF-8",
  };
  return { root, home, env, remove: () => rmSync(root, { recursive: true, force: true }) };
}

export async function startHost(home) {
  const host = await startQmdev(["page-host", "--seconds", "600"], home.env);
  return { origin: host.url, stop: host.stop };
}

// The fake station with a model list (and, for the Claude entries, a route document).
export async function startStation(home, { models, route, seconds = 600 }) {
  const modelsFile = join(home.root, "models.json");
  writeFileSync(modelsFile, JSON.stringify(models));
  const args = ["station", "--models", modelsFile, "--seconds", String(seconds)];
  if (route) {
    const routeFile = join(home.root, "route.json");
    writeFileSync(routeFile, JSON.stringify(route));
    args.push("--route", routeFile);
  }
  const station = await startQmdev(args, home.env);
  return {
    baseUrl: station.url,
    stop: async () => {
      station.child.kill("SIGTERM");
      await station.stop();
    },
  };
}

// The bridge the window injects, with the same contract: invoke(name, args) resolves with the answer
// and rejects with the refusal text. `answer(name, args)` runs in the test and returns {ok} or {err}.
async function installBridge(context, answer, calls) {
  await context.exposeBinding("__quillmarkTestInvoke", async (_source, name, args) => {
    // Each call is recorded as [name, args] and gets its answer appended once it has one.
    const call = [name, args];
    calls.push(call);
    const result = await answer(name, args);
    call.push(result);
    return JSON.stringify(result);
  });
  await context.addInitScript(() => {
    const invoke = (name, args) =>
      window.__quillmarkTestInvoke(String(name), args === undefined ? {} : args).then((text) => {
        const answer = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(answer, "ok")) return answer.ok;
        throw answer.err;
      });
    Object.defineProperty(window, "__QUILLMARK__", { value: Object.freeze({ invoke }), enumerable: false });
  });
}

// Answers through the page-host's real dispatcher.
export function hostAnswer(origin) {
  return async (name, args) => {
    const response = await fetch(`${origin}/invoke/${encodeURIComponent(name)}`, { method: "POST", body: JSON.stringify(args) });
    return JSON.parse(await response.text());
  };
}

// Opens the page from `origin` with a bridge answering through `answer`, when one is given; `scripts`
// are more [function, argument] pairs run before the page's own scripts, in this order, after the
// bridge. Returns the page, the list of calls, and finish(), which checks that no policy violation and
// no page error happened.
export async function openPage(
  browser,
  origin,
  { answer, viewport = { width: 740, height: 800 }, zoom, theme, stored = {}, reducedMotion, timeout = 15_000, scripts = [] } = {},
) {
  // A zoomed window is its size in CSS pixels at `zoom` device pixels each.
  const context = await browser.newContext({
    viewport,
    ...(zoom ? { deviceScaleFactor: zoom } : {}),
    ...(reducedMotion ? { reducedMotion } : {}),
  });
  context.setDefaultTimeout(timeout);
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  });
  const seeded = { ...stored, ...(theme ? { "quillmark.theme": theme } : {}) };
  // Seeded once per tab, so that a reload shows what the page itself stored.
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("__seeded")) return;
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    sessionStorage.setItem("__seeded", "1");
  }, seeded);
  const calls = [];
  if (answer) await installBridge(context, answer, calls);
  for (const [script, arg] of scripts) await context.addInitScript(script, arg);
  const page = await context.newPage();
  const errors = [];
  const consoleText = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    consoleText.push(m.text());
    if (m.type() === "error") errors.push(m.text());
  });
  await page.goto(origin + "/");
  await page.locator("#step-title").waitFor();
  const finish = async () => {
    assert.deepEqual(await page.evaluate(() => window.__violations), [], "no policy violation");
    assert.deepEqual(errors, [], "no page error");
    await context.close();
  };
  return { page, context, calls, consoleText, finish };
}

// Lets the page draw: `count` frames, each followed by the tasks queued in it.
export const frames = (page, count = 2) =>
  page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const next = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => setTimeout(() => next(left - 1), 0)));
        next(count);
      }),
    count,
  );

export const shot = (page, name) => page.screenshot({ path: join(artifactDir, `${name}.png`), fullPage: true });

// The pixels of a screenshot as Chromium writes it (8-bit RGB or RGBA, not interlaced): `data` holds
// `channels` bytes a pixel, row after row.
export function pixelsOf(png) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const compressed = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      assert.ok(depth === 8 && (colour === 2 || colour === 6) && interlace === 0, "an 8-bit RGB or RGBA image");
      channels = colour === 6 ? 4 : 3;
    } else if (type === "IDAT") compressed.push(body);
    at += 12 + length;
  }
  // Each line starts with its filter; a byte is predicted from the one to its left, above, or both.
  const raw = inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const data = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? data[y * stride + x - channels] : 0;
      const up = y > 0 ? data[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels] : 0;
      const guess = left + up - upLeft;
      const [toLeft, toUp, toUpLeft] = [Math.abs(guess - left), Math.abs(guess - up), Math.abs(guess - upLeft)];
      const paeth = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      data[y * stride + x] = raw[y * (stride + 1) + 1 + x] + predicted;
    }
  }
  return { width, height, channels, data };
}

// The page must never scroll sideways, whatever the station sends.
export async function assertNoOverflow(page, label) {
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `${label}: no horizontal scrolling (overflow ${overflow}px)`);
}

// Adds a custom station through the dialog and leaves it selected.
export async function addStation(page, name, url) {
  await page.getByRole("button", { name: /添加其他中转站/ }).click();
  await page.fill("#station-name", name);
  await page.fill("#station-url", url);
  await page.getByRole("dialog").getByRole("button", { name: "保存并选择" }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
}

export const waitForTitle = (page, title) =>
  page.waitForFunction((t) => document.getElementById("step-title")?.textContent === t, title);

// Records every change of focus from now on, as what has focus and whether it says it is unavailable:
// sampled after each change of the page (once the change's own script has run, so what a frame drawn
// next would show) and at every frame. Returns a function that reads the record, e.g. ["#step-title",
// "button 正在导入… (busy)", "body"].
export async function recordFocus(page) {
  await page.evaluate(() => {
    const seen = [];
    window.__focusSeen = seen;
    const sample = () => {
      const el = document.activeElement;
      const label = el?.getAttribute("aria-label") ?? el?.textContent.trim();
      const name = el === null || el === document.body ? "body" : el.id ? `#${el.id}` : `${el.tagName.toLowerCase()} ${label}`;
      const shown = el?.getAttribute("aria-disabled") === "true" ? `${name} (busy)` : name;
      if (seen.at(-1) !== shown) seen.push(shown);
    };
    new MutationObserver(sample).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    const frame = () => {
      sample();
      requestAnimationFrame(frame);
    };
    frame();
  });
  return () => page.evaluate(() => window.__focusSeen);
}

// Registers the file's before/after hooks: one browser, one fixture home and one page-host for all its
// tests, and the fake station when `station` gives its model list. The returned object is filled in
// once the hooks have run.
export function useHost(label, { station } = {}) {
  const run = {};
  before(async () => {
    run.browser = await launchBrowser();
    run.home = makeHome(label);
    run.host = await startHost(run.home);
    if (station) run.station = await startStation(run.home, station);
  });
  after(async () => {
    await run.browser?.close();
    await run.host?.stop();
    await run.station?.stop();
    run.home?.remove();
  });
  return run;
}
