import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  delete window.__QUILLMARK__;
  vi.resetModules();
});

describe("command client", () => {
  it("is a preview without the marker and calls nothing", async () => {
    const { invokeCommand, isDesktopShell } = await import("./commands");
    expect(isDesktopShell).toBe(false);
    await expect(invokeCommand("app_status")).rejects.toBeInstanceOf(Error);
  });

  it("hands the name and an argument object to the bridge and passes its answer and rejection on", async () => {
    const invoke = vi.fn((name: string) => (name === "app_status" ? Promise.resolve({ clients: [] }) : Promise.reject("拒绝")));
    window.__QUILLMARK__ = { invoke };
    const { invokeCommand, isDesktopShell, failureText } = await import("./commands");
    expect(isDesktopShell).toBe(true);
    await expect(invokeCommand("app_status")).resolves.toEqual({ clients: [] });
    expect(invoke).toHaveBeenLastCalledWith("app_status", {});
    const args = { client: "codex", reviewId: "r", overwriteModified: false };
    const failure = await invokeCommand("restore_config", args).catch((e: unknown) => e);
    expect(invoke).toHaveBeenLastCalledWith("restore_config", args);
    expect(failureText(failure, "备用")).toBe("拒绝");
    expect(failureText(new Error("x"), "备用")).toBe("备用");
  });
});
