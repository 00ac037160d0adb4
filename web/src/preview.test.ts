import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultOptions } from "./options";
import {
  PreviewScheduler,
  previewKey,
  refusalReason,
  selectionInput,
  shownPreview,
  type PreviewReport,
  type SelectionInput,
} from "./preview";
import type { DiscoveryResult } from "./models";
import { report } from "../e2e/answers.mjs";

const discovery = (id: string): DiscoveryResult => ({ discoveryId: id, client: "codex", baseUrl: "", models: [], capabilities: {} });

describe("previewKey", () => {
  const base = previewKey(discovery("d1"), { ids: ["a", "b"], defaultId: "a" }, "auto", defaultOptions);
  it.each([
    ["another discovery", previewKey(discovery("d2"), { ids: ["a", "b"], defaultId: "a" }, "auto", defaultOptions)],
    ["no discovery", previewKey(null, { ids: ["a", "b"], defaultId: "a" }, "auto", defaultOptions)],
    ["another order", previewKey(discovery("d1"), { ids: ["b", "a"], defaultId: "a" }, "auto", defaultOptions)],
    ["another default", previewKey(discovery("d1"), { ids: ["a", "b"], defaultId: "b" }, "auto", defaultOptions)],
    ["another tool search", previewKey(discovery("d1"), { ids: ["a", "b"], defaultId: "a" }, "enabled", defaultOptions)],
    ["other options", previewKey(discovery("d1"), { ids: ["a", "b"], defaultId: "a" }, "auto", { ...defaultOptions, webSearch: "live" })],
    ["ids that join to the same text", previewKey(discovery("d1"), { ids: ["a,b"], defaultId: "a" }, "auto", defaultOptions)],
  ])("differs for %s", (_label, other) => {
    expect(other).not.toBe(base);
  });

  it("is equal for equal parts", () => {
    expect(previewKey(discovery("d1"), { ids: ["a", "b"], defaultId: "a" }, "auto", { ...defaultOptions })).toBe(base);
  });
});

describe("selectionInput", () => {
  it("sends the five keys in order", () => {
    const input = selectionInput(discovery("d1"), { ids: ["a"], defaultId: "a" }, "disabled", defaultOptions);
    expect(Object.keys(input)).toEqual(["discoveryId", "selectedModels", "defaultModel", "toolSearch", "options"]);
    expect(input).toEqual({ discoveryId: "d1", selectedModels: ["a"], defaultModel: "a", toolSearch: "disabled", options: defaultOptions });
  });
});

describe("shownPreview", () => {
  it("shows only an entry made for the current key", () => {
    const entry = { key: "k1", value: report("x") };
    expect(shownPreview(entry, "k1")).toBe(entry);
    expect(shownPreview(entry, "k2")).toBeNull();
    expect(shownPreview(null, "k1")).toBeNull();
  });
});

describe("refusalReason", () => {
  const ids = new Set(["gpt-5", "gpt-5.1", "relay-1", "relay-2", "relay-11", "config", "settings"]);
  const unsized = (named: string) =>
    `模型 ${named} 未提供上下文容量。请让中转站在模型目录中提供 context_window，或取消勾选该模型后重试；尚未修改客户端配置。`;
  const blocks = (sentence: string) => ({ key: "k", value: report("s", { blocked: sentence }) });
  const fails = (sentence: string) => ({ key: "k", error: sentence });
  const protocol = (named: string) => `这些模型尚不支持当前客户端的对话协议：${named}。请选择其他模型或客户端。`;
  it.each([
    ["the same sentence", true, blocks(unsized("relay-1")), blocks(unsized("relay-1"))],
    ["one more model named", true, blocks(unsized("relay-1")), blocks(unsized("relay-1、relay-11"))],
    ["one fewer model named", true, blocks(protocol("gpt-5、gpt-5.1、relay-2")), blocks(protocol("gpt-5.1、relay-2"))],
    ["other models named", true, blocks(unsized("relay-1")), blocks(unsized("relay-2、gpt-5"))],
    ["another reason naming the same models", false, blocks(unsized("relay-1")), blocks(protocol("relay-1"))],
    ["another failure", false, fails("无法读取 /home/u/.codex/config.toml，请检查文件权限与 UTF-8 编码。"), fails("无法检查导入设置。")],
    ["a block then a failure saying the same", false, blocks("无法检查导入设置。"), fails("无法检查导入设置。")],
    // An id inside a path or a longer name is not a model named: these say different things.
    ["other files", false, fails("无法读取 /home/u/config，请检查文件权限。"), fails("无法读取 /home/u/settings，请检查文件权限。")],
    ["a longer name", false, blocks(unsized("relay-1x")), blocks(unsized("relay-2x"))],
  ])("%s: the same reason, %s", (_label, same, first, second) => {
    expect(refusalReason(first, ids) === refusalReason(second, ids)).toBe(same);
  });

  it("is none for an answer without a refusal", () => {
    expect(refusalReason({ key: "k", value: report("s") }, ids)).toBeNull();
  });
});

describe("PreviewScheduler", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const input = (id: string): SelectionInput => selectionInput(discovery("d"), { ids: [id], defaultId: id }, "auto", defaultOptions);

  function setup() {
    const pending: { input: SelectionInput; resolve: (r: PreviewReport) => void; reject: (e: unknown) => void }[] = [];
    const call = vi.fn(
      (i: SelectionInput) => new Promise<PreviewReport>((resolve, reject) => pending.push({ input: i, resolve, reject })),
    );
    const delivered: unknown[] = [];
    const scheduler = new PreviewScheduler(call, (s) => delivered.push(s));
    return { pending, call, delivered, scheduler };
  }

  it("calls once 150 ms after the last of several quick changes", async () => {
    const { call, scheduler } = setup();
    scheduler.update("k1", input("a"));
    vi.advanceTimersByTime(100);
    scheduler.update("k2", input("b"));
    vi.advanceTimersByTime(149);
    expect(call).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(call).toHaveBeenCalledTimes(1);
    expect(call).toHaveBeenCalledWith(input("b"));
  });

  it("drops the answer and the failure of a call whose key changed after it started", async () => {
    const { pending, delivered, scheduler } = setup();
    scheduler.update("k1", input("a"));
    vi.advanceTimersByTime(150);
    scheduler.update("k2", input("b"));
    vi.advanceTimersByTime(150);
    pending[1]!.resolve(report("b"));
    pending[0]!.resolve(report("a"));
    await vi.runAllTimersAsync();
    expect(delivered).toEqual([{ key: "k2", value: report("b") }]);

    scheduler.update("k3", input("c"));
    vi.advanceTimersByTime(150);
    scheduler.update("k4", null);
    pending[2]!.reject("迟到的失败");
    await vi.runAllTimersAsync();
    expect(delivered).toHaveLength(1);
  });

  it("delivers a failure as its text, or the page's sentence for anything else", async () => {
    const { pending, delivered, scheduler } = setup();
    scheduler.update("k1", input("a"));
    vi.advanceTimersByTime(150);
    pending[0]!.reject("请先获取可用模型。");
    await vi.runAllTimersAsync();
    scheduler.update("k2", input("b"));
    vi.advanceTimersByTime(150);
    pending[1]!.reject(new Error("bridge"));
    await vi.runAllTimersAsync();
    expect(delivered).toEqual([
      { key: "k1", error: "请先获取可用模型。" },
      { key: "k2", error: "无法检查导入设置，请重新获取模型。" },
    ]);
  });

  it("starts nothing without an input, ignores a repeated key and calls again when the key returns", async () => {
    const { call, scheduler } = setup();
    scheduler.update("k0", null);
    vi.advanceTimersByTime(1000);
    expect(call).not.toHaveBeenCalled();
    scheduler.update("k1", input("a"));
    vi.advanceTimersByTime(100);
    scheduler.update("k1", input("a"));
    vi.advanceTimersByTime(50);
    expect(call).toHaveBeenCalledTimes(1);
    scheduler.update("k2", input("b"));
    scheduler.update("k1", input("a"));
    vi.advanceTimersByTime(150);
    expect(call).toHaveBeenCalledTimes(2);
  });

  it("cancel stops a pending call and silences a started one", async () => {
    const { call, pending, delivered, scheduler } = setup();
    scheduler.update("k1", input("a"));
    vi.advanceTimersByTime(150);
    scheduler.cancel();
    pending[0]!.resolve(report("a"));
    scheduler.update("k2", input("b"));
    scheduler.cancel();
    await vi.runAllTimersAsync();
    expect(call).toHaveBeenCalledTimes(1);
    expect(delivered).toEqual([]);
  });
});
