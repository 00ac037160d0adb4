import { describe, expect, it } from "vitest";
import {
  emptySelection,
  isModelCompatible,
  isModelSelectable,
  listModels,
  normalizeSelection,
  productOf,
  selectAllAction,
  toggledSelection,
  type DiscoveryResult,
} from "./models";

const ids = (n: number, prefix = "m") => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

describe("normalizeSelection", () => {
  it.each([
    ["drops repeats, keeps first occurrence", { ids: [], defaultId: "" }, ["b", "a", "b", "c", "a"], { ids: ["b", "a", "c"], defaultId: "b" }],
    ["keeps a default that is still ticked", { ids: ["a", "b"], defaultId: "b" }, ["a", "b", "c"], { ids: ["a", "b", "c"], defaultId: "b" }],
    ["moves a lost default to the earliest ticked", { ids: ["a", "b", "c"], defaultId: "a" }, ["b", "c"], { ids: ["b", "c"], defaultId: "b" }],
    ["empties the default with the list", { ids: ["a"], defaultId: "a" }, [], { ids: [], defaultId: "" }],
    ["an empty id is an id like any other", { ids: [], defaultId: "" }, [""], { ids: [""], defaultId: "" }],
  ])("%s", (_label, current, next, expected) => {
    expect(normalizeSelection(current, next)).toEqual(expected);
  });

  it("cuts to the first 200 and keeps the default only when it survives the cut", () => {
    const all = ids(250);
    expect(normalizeSelection(emptySelection, all).ids).toEqual(all.slice(0, 200));
    expect(normalizeSelection({ ids: [], defaultId: "m230" }, all).defaultId).toBe("m0");
    expect(normalizeSelection({ ids: [], defaultId: "m199" }, all).defaultId).toBe("m199");
  });
});

describe("toggledSelection", () => {
  it("appends in tick order, makes the first tick the default and moves it on untick", () => {
    let s = toggledSelection(emptySelection, "b", true);
    s = toggledSelection(s, "a", true);
    s = toggledSelection(s, "c", true);
    expect(s).toEqual({ ids: ["b", "a", "c"], defaultId: "b" });
    s = toggledSelection({ ...s, defaultId: "c" }, "a", false);
    expect(s).toEqual({ ids: ["b", "c"], defaultId: "c" });
    s = toggledSelection(s, "c", false);
    expect(s).toEqual({ ids: ["b"], defaultId: "b" });
    expect(toggledSelection(s, "b", false)).toEqual(emptySelection);
  });

  it("refuses a 201st model", () => {
    const full = normalizeSelection(emptySelection, ids(200));
    expect(toggledSelection(full, "extra", true).ids).toEqual(full.ids);
  });
});

describe("isModelCompatible", () => {
  it.each([
    // Not chat models, for every entry, in any letter case.
    ["codex", "gpt-image-1", false],
    ["codex", "GPT-IMAGE", false],
    ["codex", "gpt-image2", true],
    ["codex", "dall-e-3", false],
    ["codex", "dall-e", false],
    ["codex", "dall-ex", true],
    ["codex", "Whisper-1", false],
    ["codex", "whisper", true],
    ["codex", "tts-1-hd", false],
    ["codex", "text-embedding-3-large", false],
    ["codex", "sora-2", false],
    ["claude", "tts-1", false],
    ["codex", "gpt-5", true],
    ["claude", "any-model-at-all", true],
    ["claude-vscode", "deepseek-chat", true],
    // Claude Desktop wants a family word right after "claude-" and no bracket.
    ["claude-desktop", "claude-sonnet-4-5", true],
    ["claude-desktop", "Claude-Opus-4", true],
    ["claude-desktop", "anthropic/claude-haiku-4-5", true],
    ["claude-desktop", "ANTHROPIC/claude-fable-1", true],
    ["claude-desktop", "claude-sonnet-4-5[1m]", false],
    ["claude-desktop", "claude-3-5-sonnet", false],
    ["claude-desktop", "claude-sonnet", false],
    ["claude-desktop", "claude-sonnet-", false],
    ["claude-desktop", "openrouter/claude-sonnet-4", false],
    ["claude-desktop", "anthropic/anthropic/claude-opus-4", false],
    ["claude-desktop", "gpt-5", false],
    // Letter case is ASCII only: a Kelvin sign is not a K.
    ["claude-desktop", "claude-haiKu-4", true],
    ["claude-desktop", "claude-hai\u212au-4", false],
  ])("%s %s -> %s", (edition, id, expected) => {
    expect(isModelCompatible(edition, id)).toBe(expected);
  });
});

describe("isModelSelectable", () => {
  const discovery: DiscoveryResult = {
    discoveryId: "d",
    client: "claude",
    baseUrl: "http://127.0.0.1:1",
    models: [],
    capabilities: {
      models: {
        "no-messages": { messages: { status: "unsupported", reason: "x" } },
        "unknown-messages": { messages: { status: "unknown" } },
        "tools-only": { claude_tool_search: { status: "unsupported" } },
      },
    },
  };
  it.each([
    ["claude", "no-messages", false],
    ["claude-vscode", "no-messages", false],
    ["codex", "no-messages", true],
    ["codex-desktop", "no-messages", true],
    ["claude", "unknown-messages", true],
    ["claude", "tools-only", true],
    ["claude", "absent-from-map", true],
    ["claude", "tts-1", false],
    ["claude-desktop", "claude-opus-4", true],
  ])("%s %s -> %s", (edition, id, expected) => {
    expect(isModelSelectable(edition, discovery, id)).toBe(expected);
  });

  it("treats a missing capability map as no statement", () => {
    expect(isModelSelectable("claude", { ...discovery, capabilities: {} }, "no-messages")).toBe(true);
  });
});

describe("productOf", () => {
  it.each([
    ["codex", "codex"],
    ["codex-desktop", "codex"],
    ["claude", "claude"],
    ["claude-desktop", "claude"],
    ["claude-vscode", "claude"],
  ])("%s is %s", (edition, product) => expect(productOf(edition)).toBe(product));
});

describe("listModels", () => {
  const models = [
    { id: "gpt-5", name: "GPT 5" },
    { id: "claude-opus-4", name: "Opus" },
    { id: "deepseek", name: "DeepSeek Chat" },
  ];
  it.each([
    ["", ["gpt-5", "claude-opus-4", "deepseek"]],
    ["   ", ["gpt-5", "claude-opus-4", "deepseek"]],
    ["OPUS", ["claude-opus-4"]],
    [" chat ", ["deepseek"]],
    ["5 gpt", ["gpt-5"]],
    ["4 opus", ["claude-opus-4"]],
    ["nothing", []],
  ])("search %j", (search, expected) => {
    expect(listModels(models, search).map((m) => m.id)).toEqual(expected);
  });
});

describe("selectAllAction", () => {
  it.each([
    ["ticks all listed, keeping ticked ones in place", { ids: ["c"], defaultId: "c" }, ["a", "b", "c"], "", "全选", ["c", "a", "b"], true],
    ["reads as a search selection while searching", { ids: [], defaultId: "" }, ["a"], "x", "选择搜索结果", ["a"], true],
    ["a search of blanks still counts as searching", { ids: [], defaultId: "" }, ["a"], "  ", "选择搜索结果", ["a"], true],
    ["unticks only the listed ones when all are ticked", { ids: ["z", "a", "b"], defaultId: "a" }, ["a", "b"], "x", "取消选择", ["z"], true],
    ["nothing listed to tick reads as select all and cannot act", { ids: ["z"], defaultId: "z" }, [], "", "全选", ["z"], false],
  ])("%s", (_label, selection, listed, search, label, expected, changes) => {
    const action = selectAllAction(selection, listed, search);
    expect(action.label).toBe(label);
    expect(action.next.ids).toEqual(expected);
    expect(action.changes).toBe(changes);
  });

  it("ticks the first 200 of 250 in list order, then offers to untick them", () => {
    const listed = ids(250);
    const first = selectAllAction(emptySelection, listed, "");
    expect(first.next.ids).toEqual(listed.slice(0, 200));
    expect(first.next.defaultId).toBe("m0");
    const second = selectAllAction(first.next, listed, "");
    expect([second.label, second.changes]).toEqual(["取消选择", true]);
    expect(second.next).toEqual(emptySelection);
  });

  // At the limit, with 200 ticked of m0…m249: what the button offers for what is listed.
  const full = normalizeSelection(emptySelection, ids(250).slice(0, 200));
  it.each([
    ["unticks the listed ticked ones and keeps the others", ["m150", "m199", "m200", "m249"], "m1", "取消选择", 198, true],
    ["reads as unticking while searching too", ["m0", "m240"], "m", "取消选择", 199, true],
    ["cannot act when none of the listed ones is ticked", ["m200", "m249"], "m2", "选择搜索结果", 200, false],
    ["cannot act when nothing listed may be ticked", [], "", "全选", 200, false],
  ])("at the limit, %s", (_label, listed, search, label, left, changes) => {
    const action = selectAllAction(full, listed, search);
    expect([action.label, action.next.ids.length, action.changes]).toEqual([label, left, changes]);
    for (const id of listed) if (label === "取消选择") expect(action.next.ids).not.toContain(id);
  });

  it("moves the default when unticking the listed models removes it", () => {
    const action = selectAllAction({ ids: ["a", "z"], defaultId: "a" }, ["a"], "a");
    expect(action.next).toEqual({ ids: ["z"], defaultId: "z" });
  });
});
