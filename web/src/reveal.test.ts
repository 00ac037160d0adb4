import { describe, expect, it } from "vitest";
import { revealDelta } from "./reveal";

describe("revealDelta", () => {
  const view = { top: 100, bottom: 372 };
  it.each([
    ["already in view with its room", { top: 106, bottom: 180 }, 0],
    ["in view but its room above is cut", { top: 102, bottom: 180 }, -4],
    ["partly above", { top: 60, bottom: 134 }, -46],
    ["wholly above", { top: -200, bottom: -126 }, -306],
    ["touching the bottom edge", { top: 298, bottom: 372 }, 6],
    ["partly below", { top: 340, bottom: 414 }, 48],
    ["far below", { top: 900, bottom: 974 }, 608],
    ["taller than the view, lined up by its top", { top: 150, bottom: 600 }, 44],
  ])("%s", (_, item, delta) => {
    expect(revealDelta(view, item, 6)).toBe(delta);
  });

  it("needs no room when none is asked for", () => {
    expect(revealDelta(view, { top: 100, bottom: 372 }, 0)).toBe(0);
  });
});
