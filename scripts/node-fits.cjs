// Exits 0 when the Node that runs this file satisfies the "engines.node" range of every package in the lock
// file given as the first argument that installs on this machine; otherwise names the ranges it misses and
// exits 1. An old Node must be able to run it, so it keeps to the plainest JavaScript.
"use strict";
var fs = require("fs");

// A version with its missing parts (or x, X, *) as null: "20" is [20, null, null].
function partial(text) {
  var m = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:[-+].*)?$/.exec(text);
  if (!m) throw new Error("cannot read the version \"" + text + "\"");
  return [1, 2, 3].map(function (i) {
    return m[i] === undefined || /^[xX*]$/.test(m[i]) ? null : Number(m[i]);
  });
}

function compare(a, b) {
  for (var i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// The bounds [low, high) of a partial version taken as a range: "20" is [20.0.0, 21.0.0).
function span(p) {
  if (p[0] === null) return [[0, 0, 0], null];
  if (p[1] === null) return [[p[0], 0, 0], [p[0] + 1, 0, 0]];
  if (p[2] === null) return [[p[0], p[1], 0], [p[0], p[1] + 1, 0]];
  return [p, [p[0], p[1], p[2] + 1]];
}

// One comparator ("^20.19.0", ">=22", "14.x", "~1.2") as a test of a version.
function comparator(token) {
  var m = /^(<=|>=|<|>|=|\^|~>?|)(.*)$/.exec(token);
  var op = m[1];
  var p = partial(m[2]);
  var s = span(p);
  var low = s[0];
  var high = s[1];
  var at = function (v) {
    return (low === null || compare(v, low) >= 0) && (high === null || compare(v, high) < 0);
  };
  switch (op) {
    case "":
    case "=":
      return at;
    case ">=":
      return function (v) { return compare(v, low) >= 0; };
    case ">":
      return function (v) { return high === null ? false : compare(v, high) >= 0; };
    case "<":
      return function (v) { return compare(v, low) < 0; };
    case "<=":
      return function (v) { return high === null || compare(v, high) < 0; };
    case "^": {
      // The first non-zero part may not change.
      var top;
      if (p[0] === null) top = null;
      else if (p[0] > 0 || p[1] === null) top = [p[0] + 1, 0, 0];
      else if (p[1] > 0 || p[2] === null) top = [0, p[1] + 1, 0];
      else top = [0, 0, p[2] + 1];
      return function (v) { return compare(v, low) >= 0 && (top === null || compare(v, top) < 0); };
    }
    default: {
      // "~": the minor part may not change (the major, when only it is given).
      var cap = p[0] === null ? null : p[1] === null ? [p[0] + 1, 0, 0] : [p[0], p[1] + 1, 0];
      return function (v) { return compare(v, low) >= 0 && (cap === null || compare(v, cap) < 0); };
    }
  }
}

function satisfies(version, range) {
  return range.split("||").some(function (alternative) {
    var text = alternative.trim().replace(/(<=|>=|<|>|=|\^|~>?)\s+/g, "$1");
    var hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(text);
    if (hyphen) {
      var from = span(partial(hyphen[1]))[0];
      var to = span(partial(hyphen[2]));
      return compare(version, from) >= 0 && (to[1] === null || compare(version, to[1]) < 0);
    }
    var tokens = text === "" ? ["*"] : text.split(/\s+/);
    return tokens.every(function (token) {
      return comparator(token)(version);
    });
  });
}

// npm's own test of an "os" or "cpu" list: a "!name" excludes, and a list of plain names must hold ours.
function allowed(list, ours) {
  if (!Array.isArray(list) || list.length === 0) return true;
  if (list.indexOf("!" + ours) >= 0) return false;
  var plain = list.filter(function (name) { return name.charAt(0) !== "!"; });
  return plain.length === 0 || plain.indexOf(ours) >= 0;
}

function libcFamily() {
  if (process.platform !== "linux") return null;
  try {
    return process.report.getReport().header.glibcVersionRuntime ? "glibc" : "musl";
  } catch (e) {
    return "glibc";
  }
}

// The ranges of the lock's packages that install on `machine` ({platform, arch, libc}) and that `version`
// misses: each range with the packages that ask for it. A range that cannot be read counts as missed.
function missedRanges(lock, version, machine) {
  var missed = {};
  var packages = lock.packages || {};
  Object.keys(packages).forEach(function (path) {
    var entry = packages[path];
    var range = entry.engines && entry.engines.node;
    if (typeof range !== "string") return;
    if (!allowed(entry.os, machine.platform) || !allowed(entry.cpu, machine.arch)) return;
    if (machine.libc !== null && !allowed(entry.libc, machine.libc)) return;
    var ok;
    try {
      ok = satisfies(version, range);
    } catch (e) {
      ok = false;
    }
    if (!ok) {
      var name = path.replace(/^.*node_modules\//, "") || "the page";
      (missed[range] = missed[range] || []).push(name);
    }
  });
  return missed;
}

module.exports = { satisfies: satisfies, missedRanges: missedRanges };

if (require.main === module) {
  var lock;
  try {
    lock = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  } catch (e) {
    process.stdout.write("cannot read " + process.argv[2] + ": " + e.message + "\n");
    process.exit(1);
  }
  var machine = { platform: process.platform, arch: process.arch, libc: libcFamily() };
  var missed = missedRanges(lock, process.versions.node.split(".").map(Number), machine);
  var ranges = Object.keys(missed);
  if (ranges.length > 0) {
    var named = ranges.slice(0, 3).map(function (range) { return missed[range][0] + " (" + range + ")"; });
    var others = ranges.length - named.length;
    process.stdout.write(
      "Node " + process.versions.node + " is outside the engines of " + named.join(", ") +
        (others > 0 ? " and " + others + " more" : "") + "\n"
    );
    process.exit(1);
  }
}
