// The test that decides whether the Node on PATH can run the page's tools, or the pinned one is fetched.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");

const root = path.resolve(__dirname, "../..");
const { satisfies, missedRanges } = require(path.join(root, "scripts/node-fits.cjs"));
const v = (text) => text.split(".").map(Number);
const linux = { platform: "linux", arch: "x64", libc: "glibc" };

test("ranges as npm reads them", () => {
  const cases = [
    ["20.19.0", "^20.19.0 || >=22.12.0", true],
    ["20.18.3", "^20.19.0 || >=22.12.0", false],
    ["22.11.0", "^20.19.0 || >=22.12.0", false],
    ["23.0.0", "^20.19.0 || ^22.12.0 || >=24.0.0", false],
    ["21.7.0", "20 || >=22", false],
    ["20.5.0", "20 || >=22", true],
    ["18.20.4", ">= 12.0.0", true],
    ["12.22.6", ">=v12.22.7", false],
    ["13.9.0", "^10 || ^12 || >=14", false],
    ["15.0.0", "^10 || ^12 || ^13.7 || ^14 || >=15.0.1", false],
    ["0.2.9", "^0.2.3", true],
    ["0.3.0", "^0.2.3", false],
    ["1.2.9", "~1.2.3", true],
    ["1.3.0", "~1.2.3", false],
    ["20.9.1", "20.x", true],
    ["20.9.1", "<=20", true],
    ["21.0.0", "<=20", false],
    ["19.1.0", ">19", false],
    ["1.3.5", "1.2.0 - 1.3", true],
    ["1.4.0", "1.2.0 - 1.3", false],
    ["20.0.0", ">=18 <21", true],
    ["21.0.0", ">=18 <21", false],
    ["5.0.0", "*", true],
  ];
  for (const [version, range, fits] of cases) {
    assert.strictEqual(satisfies(v(version), range), fits, `${version} against "${range}"`);
  }
});

test("only packages that install on the machine count, and an unreadable range is missed", () => {
  const lock = {
    packages: {
      "": { engines: { node: ">=20" } },
      "node_modules/win": { engines: { node: ">=99" }, os: ["win32"] },
      "node_modules/not-linux": { engines: { node: ">=99" }, os: ["!linux"] },
      "node_modules/arm": { engines: { node: ">=99" }, cpu: ["arm64"] },
      "node_modules/musl": { engines: { node: ">=99" }, os: ["linux"], libc: ["musl"] },
      "node_modules/here": { engines: { node: "^20.19.0" }, os: ["linux", "darwin"], cpu: ["x64"] },
      "node_modules/odd": { engines: { node: "newest please" } },
      "node_modules/a/node_modules/b": { engines: { node: ">=20" } },
    },
  };
  assert.deepStrictEqual(missedRanges(lock, v("20.19.0"), linux), { "newest please": ["odd"] });
  assert.deepStrictEqual(missedRanges(lock, v("18.20.4"), linux), {
    ">=20": ["the page", "b"],
    "^20.19.0": ["here"],
    "newest please": ["odd"],
  });
  assert.deepStrictEqual(Object.keys(missedRanges(lock, v("20.19.0"), { ...linux, arch: "arm64" })), [
    ">=99",
    "newest please",
  ]);
});

test("the page's lock file: Debian 12's Node is refused, the pinned one fits", () => {
  const lock = JSON.parse(fs.readFileSync(path.join(root, "web/package-lock.json"), "utf8"));
  const pinned = /^readonly node_version=(\S+)$/m.exec(fs.readFileSync(path.join(root, "scripts/node.sh"), "utf8"));
  assert.ok(pinned, "scripts/node.sh pins a Node version");
  for (const [version, fits] of [["18.20.4", false], ["20.18.0", false], ["20.19.0", true], ["22.11.0", false],
                                  ["22.12.0", true], [pinned[1], true]]) {
    for (const arch of ["x64", "arm64"]) {
      const missed = missedRanges(lock, v(version), { ...linux, arch });
      assert.strictEqual(Object.keys(missed).length === 0, fits, `${version} on ${arch}: ${JSON.stringify(missed)}`);
    }
  }
});
