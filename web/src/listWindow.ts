// A long model list draws only the rows near its view. These are the pure parts of that: where each row
// lies, which rows are drawn, and which control Tab reaches next, as if every row were drawn.

export interface Range {
  start: number;
  end: number;
}

// offsets[i] is the top of row i and offsets[count] the height of all rows.
export function rowOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i]! + heightOf(i);
  return offsets;
}

// The rows that reach into [top, bottom): a row ending exactly at `top` or starting at `bottom` does not.
export function rowsBetween(offsets: Float64Array, top: number, bottom: number): Range {
  const count = offsets.length - 1;
  // The first row whose bottom lies below `top`.
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1]! > top) hi = mid;
    else lo = mid + 1;
  }
  const start = lo;
  // The first row at or after `start` whose top is at or below `bottom`.
  hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid]! >= bottom) hi = mid;
    else lo = mid + 1;
  }
  return { start, end: Math.max(start, lo) };
}

// The window and the single rows kept besides it (negative indexes stand for none), as sorted ranges
// that neither overlap nor touch.
export function drawnRanges(count: number, window: Range, pinned: readonly number[]): Range[] {
  const ranges: Range[] = [];
  const start = Math.max(0, window.start);
  const end = Math.min(count, window.end);
  if (start < end) ranges.push({ start, end });
  for (const index of pinned) if (index >= 0 && index < count) ranges.push({ start: index, end: index + 1 });
  ranges.sort((a, b) => a.start - b.start);
  const merged: Range[] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else merged.push({ ...range });
  }
  return merged;
}

// A row's controls in Tab order: its check box, then its default button.
export type Control = "tick" | "default";
export interface Stop {
  row: number;
  control: Control;
}
export type StopsOf = (row: number) => { tick: boolean; default: boolean };

const controls: readonly Control[] = ["tick", "default"];

// The control that Tab (forward) or Shift+Tab reaches after `from`, or null when the list has none left
// in that direction. `from` null starts before the first row (forward) or after the last.
export function nextStop(count: number, stopsOf: StopsOf, from: Stop | null, forward: boolean): Stop | null {
  const step = forward ? 1 : -1;
  let row = from?.row ?? (forward ? -1 : count);
  let at = from === null ? (forward ? controls.length : -1) : controls.indexOf(from.control);
  for (;;) {
    at += step;
    if (at < 0 || at >= controls.length) {
      row += step;
      if (row < 0 || row >= count) return null;
      at = forward ? 0 : controls.length - 1;
    }
    if (stopsOf(row)[controls[at]!]) return { row, control: controls[at]! };
  }
}
