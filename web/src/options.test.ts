import { describe, expect, it } from "vitest";
import { defaultOptions, effectiveSetupOptions, withRole, type SetupOptions } from "./options";

const chosen: SetupOptions = {
  claudeModels: { opus: "o", haiku: "h", subagent: "gone", sonnet: "s" },
  artifactMode: "disabled",
  webSearch: "live",
};

describe("effectiveSetupOptions", () => {
  it.each([
    ["codex", ["o", "h"], { claudeModels: {}, artifactMode: "preserve", webSearch: "live" }],
    ["codex-desktop", ["o"], { claudeModels: {}, artifactMode: "preserve", webSearch: "live" }],
    ["claude-desktop", ["o", "h", "s"], defaultOptions],
    ["claude", ["h", "o"], { claudeModels: { haiku: "h", opus: "o" }, artifactMode: "disabled", webSearch: "preserve" }],
    ["claude-vscode", ["s"], { claudeModels: { sonnet: "s" }, artifactMode: "disabled", webSearch: "preserve" }],
    ["claude", [], { claudeModels: {}, artifactMode: "disabled", webSearch: "preserve" }],
  ])("%s with %j", (edition, ticked, expected) => {
    expect(effectiveSetupOptions(edition, ticked, chosen)).toEqual(expected);
  });

  it("drops names that are not roles and lists the roles in one order whatever the input order", () => {
    const odd = { ...chosen, claudeModels: { subagent: "s", default: "s", haiku: "s" } as SetupOptions["claudeModels"] };
    const out = effectiveSetupOptions("claude", ["s"], odd);
    expect(JSON.stringify(out.claudeModels)).toBe('{"haiku":"s","subagent":"s"}');
  });

  it("keeps a role to an unticked model in the stored options until the panel changes", () => {
    // Stored options keep "o"; while "o" is unticked the effective options drop it, ticking it again brings it back.
    const stored: SetupOptions = { claudeModels: { opus: "o" }, artifactMode: "preserve", webSearch: "preserve" };
    expect(effectiveSetupOptions("claude", ["h"], stored).claudeModels).toEqual({});
    expect(effectiveSetupOptions("claude", ["h", "o"], stored).claudeModels).toEqual({ opus: "o" });
    // A panel change stores the shown (effective) options plus the change: the role is gone for good.
    const edited = withRole(effectiveSetupOptions("claude", ["h"], stored), "haiku", "h");
    expect(effectiveSetupOptions("claude", ["h", "o"], edited).claudeModels).toEqual({ haiku: "h" });
  });
});

describe("withRole", () => {
  it("sets and removes one role", () => {
    const set = withRole(defaultOptions, "opus", "x");
    expect(set.claudeModels).toEqual({ opus: "x" });
    expect(withRole(set, "opus", "").claudeModels).toEqual({});
    expect(defaultOptions.claudeModels).toEqual({});
  });
});
