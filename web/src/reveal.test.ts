import { describe, expect, it } from "vitest";
import { revealDelta, sentenceDelta } from "./reveal";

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

describe("sentenceDelta", () => {
  const view = { top: 0, bottom: 300 };
  it.each([
    ["a sentence in view, no focus", { top: 120, bottom: 160 }, null, 0],
    ["a sentence below, no focus", { top: 520, bottom: 564 }, null, 264],
    ["a sentence above, no focus", { top: -80, bottom: -40 }, null, -80],
    ["a sentence taller than the view, lined up by its start", { top: 400, bottom: 800 }, null, 400],
    ["both in view", { top: 200, bottom: 260 }, { top: 40, bottom: 90 }, 0],
    ["the sentence below the focused control, both fit", { top: 320, bottom: 380 }, { top: 150, bottom: 200 }, 80],
    ["the control pushed below by the sentence above it, both fit", { top: 180, bottom: 323 }, { top: 352, bottom: 403 }, 103],
    ["the control above the view, the sentence in view, both fit", { top: 200, bottom: 250 }, { top: -30, bottom: 20 }, -30],
    ["too far apart, the sentence below: it alone, at the bottom edge", { top: 600, bottom: 650 }, { top: 100, bottom: 150 }, 350],
    ["too far apart, the sentence above: it alone, at the top edge", { top: -400, bottom: -300 }, { top: 100, bottom: 150 }, -400],
    ["too far apart, the sentence in view: nothing moves", { top: 100, bottom: 160 }, { top: 600, bottom: 650 }, 0],
    ["too far apart, the sentence taller than the view: its start at the top", { top: 350, bottom: 720 }, { top: 100, bottom: 150 }, 350],
  ])("%s", (_, sentence, focused, delta) => {
    expect(sentenceDelta(view, sentence, focused)).toBe(delta);
  });

  it.each([
    ["a sentence below, no focus: it stops short of the edge", { top: 520, bottom: 564 }, null, 274],
    ["a sentence above, no focus", { top: -80, bottom: -40 }, null, -90],
    ["a sentence in view but on the edge", { top: 250, bottom: 300 }, null, 10],
    ["both fit with the room to spare", { top: 320, bottom: 380 }, { top: 150, bottom: 200 }, 90],
    ["both fit with less room than asked: the spare shared on both sides", { top: 250, bottom: 296 }, { top: 2, bottom: 40 }, -1],
    ["both fit with no room to spare: nothing of focus is cut", { top: 300, bottom: 360 }, { top: 60, bottom: 100 }, 60],
    ["too far apart: the sentence alone, short of the edge", { top: 600, bottom: 650 }, { top: 100, bottom: 150 }, 360],
  ])("with room: %s", (_, sentence, focused, delta) => {
    expect(sentenceDelta(view, sentence, focused, 10)).toBe(delta);
  });
});
