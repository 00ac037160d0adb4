import { describe, expect, it } from "vitest";
import { chooseRestoreClient, type RestorePoint } from "./RestoreDialog";

const point = (client: string, available: boolean, error: string | null = null): RestorePoint => ({
  client,
  available,
  pending: false,
  error,
  reviewId: available ? `review-${client}` : null,
  files: [],
});

describe("chooseRestoreClient", () => {
  it.each([
    ["keeps an available choice", "codex", [point("claude", true), point("codex", true)], "codex"],
    ["keeps a choice that explains its failure", "codex", [point("claude", true), point("codex", false, "坏了")], "codex"],
    ["moves to the first available point", "codex", [point("codex", false), point("claude-vscode", false, "坏了"), point("claude", true)], "claude"],
    ["else to the first point with an error", "codex", [point("codex", false), point("claude-vscode", false, "坏了")], "claude-vscode"],
    ["else stays", "codex", [point("codex", false), point("claude", false, "")], "codex"],
    ["stays on an empty answer", "claude", [], "claude"],
  ])("%s", (_label, current, points, expected) => {
    expect(chooseRestoreClient(current, points)).toBe(expected);
  });
});
