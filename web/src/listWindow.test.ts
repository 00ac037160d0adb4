import { describe, expect, it } from "vitest";
import { drawnRanges, nextStop, rowOffsets, rowsBetween, type StopsOf } from "./listWindow";

describe("rowOffsets and rowsBetween", () => {
  // Rows of 50, 62, 50, 100, 50: tops 0, 50, 112, 162, 262, all 312.
  const offsets = rowOffsets(5, (i) => [50, 62, 50, 100, 50][i]!);

  it("adds the heights up", () => {
    expect([...offsets]).toEqual([0, 50, 112, 162, 262, 312]);
  });

  it.each([
    ["the view at the top", 0, 100, 0, 2],
    ["a row ending at the view's top is out, one starting at its bottom too", 50, 162, 1, 3],
    ["a view inside one tall row", 170, 200, 3, 4],
    ["reaching past the end", 200, 1000, 3, 5],
    ["wholly above the rows", -500, -100, 0, 0],
    ["wholly below the rows", 400, 600, 5, 5],
  ])("%s", (_, top, bottom, start, end) => {
    expect(rowsBetween(offsets, top, bottom)).toEqual({ start, end });
  });

  it("finds nothing in an empty list", () => {
    expect(rowsBetween(rowOffsets(0, () => 49), 0, 100)).toEqual({ start: 0, end: 0 });
  });
});

describe("drawnRanges", () => {
  it.each([
    ["the window alone", { start: 10, end: 20 }, [], [{ start: 10, end: 20 }]],
    ["kept rows on both sides, none given twice", { start: 10, end: 20 }, [0, 99, 0, -1], [{ start: 0, end: 1 }, { start: 10, end: 20 }, { start: 99, end: 100 }]],
    ["a kept row inside the window or touching it joins it", { start: 10, end: 20 }, [15, 20, 9], [{ start: 9, end: 21 }]],
    ["the window cut to the list", { start: -5, end: 500 }, [], [{ start: 0, end: 100 }]],
    ["a kept row outside the list is dropped", { start: 0, end: 0 }, [100, 3], [{ start: 3, end: 4 }]],
  ])("%s", (_, window, pinned, expected) => {
    expect(drawnRanges(100, window, pinned)).toEqual(expected);
  });
});

describe("nextStop", () => {
  // Row 0 ticked (check box and default button), rows 1 and 2 cannot be ticked, row 3 can, and row 4
  // offers its button alone, so that the walk meets every shape a row can have.
  const rows = [
    { tick: true, default: true },
    { tick: false, default: false },
    { tick: false, default: false },
    { tick: true, default: false },
    { tick: false, default: true },
  ];
  const stopsOf: StopsOf = (row) => rows[row]!;

  it("walks forward and back through every control in list order, skipping rows without one", () => {
    const forward = [];
    for (let stop = nextStop(5, stopsOf, null, true); stop !== null; stop = nextStop(5, stopsOf, stop, true)) forward.push(stop);
    expect(forward).toEqual([
      { row: 0, control: "tick" },
      { row: 0, control: "default" },
      { row: 3, control: "tick" },
      { row: 4, control: "default" },
    ]);
    const back = [];
    for (let stop = nextStop(5, stopsOf, null, false); stop !== null; stop = nextStop(5, stopsOf, stop, false)) back.push(stop);
    expect(back).toEqual([...forward].reverse());
  });

  it("finds nothing past the ends or in a list without controls", () => {
    expect(nextStop(5, stopsOf, { row: 4, control: "default" }, true)).toBeNull();
    expect(nextStop(5, stopsOf, { row: 0, control: "tick" }, false)).toBeNull();
    expect(nextStop(3, () => ({ tick: false, default: false }), null, true)).toBeNull();
    expect(nextStop(0, stopsOf, null, false)).toBeNull();
  });

  it("reaches the last of 5,000 rows from the one before it and from after the list", () => {
    const all: StopsOf = () => ({ tick: true, default: false });
    expect(nextStop(5000, all, { row: 4998, control: "tick" }, true)).toEqual({ row: 4999, control: "tick" });
    expect(nextStop(5000, all, null, false)).toEqual({ row: 4999, control: "tick" });
  });
});
