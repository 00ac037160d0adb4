import { Check, Search } from "lucide-react";
import {
  memo,
  useLayoutEffect,
  useMemo,
  useId,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { flushSync } from "react-dom";
import { drawnRanges, nextStop, rowOffsets, rowsBetween, type StopsOf } from "./listWindow";
import type { ModelInfo } from "./models";
import { revealListItem } from "./reveal";

// Up to this many listed models every row is drawn, so that the browser's find and a screen reader's
// reading mode meet them all; that costs little more than the rows a long list draws near its view. A
// longer list draws the rows near its view and keeps the others' place with spacers: a station may list
// thousands of models, and a tick or a keystroke, even one that narrows them to a few hundred, must not
// wait for all of them.
export const wholeListLimit = 50;
// How far beyond the view rows are drawn, so that a quick scroll or the next Tab finds them ready.
const overscan = 400;
// A row's least height, taken for rows not yet measured until some row has been.
const leastRowHeight = 49;
// The view's height before the list has been laid out: the list's greatest height.
const greatestViewHeight = 280;

export interface ModelListProps {
  listed: ModelInfo[];
  ticked: ReadonlySet<string>;
  defaultId: string;
  selectable: ReadonlySet<string>;
  full: boolean;
  busy: boolean;
  onToggle: (id: string, ticked: boolean) => void;
  onSetDefault: (id: string) => void;
  onClearSearch: () => void;
}

export function ModelList(props: ModelListProps) {
  const { listed, ticked, defaultId, selectable, full, busy, onToggle, onSetDefault } = props;
  const count = listed.length;
  const windowed = count > wholeListLimit;
  const listRef = useRef<HTMLDivElement>(null);
  // Heights of rows drawn so far, by model id, with their sum for the estimate of the others.
  const heights = useRef({ byId: new Map<string, number>(), sum: 0 });
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState({ top: 0, height: 0 });
  // The row holding focus stays drawn wherever the list scrolls, so that focus never falls out of it.
  const [focusedId, setFocusedId] = useState<string | null>(null);
  // The listed rows whose end the view was last seen at, if it was at their end.
  const endOf = useRef<ModelInfo[] | null>(null);
  // The first row in view at the last frame and its place from the top of all rows.
  const heldRow = useRef<{ listed: ModelInfo[]; index: number; at: number } | null>(null);

  // Which controls of a row Tab can reach: the ones the row draws enabled.
  const stopsOf: StopsOf = (row) => {
    const id = listed[row]!.id;
    return usableControls(ticked.has(id), selectable.has(id), full, busy);
  };

  const offsets = useMemo(() => {
    if (!windowed) return null;
    const { byId, sum } = heights.current;
    const estimate = byId.size > 0 ? sum / byId.size : leastRowHeight;
    return rowOffsets(count, (i) => byId.get(listed[i]!.id) ?? estimate);
    // `measured` changes whenever a height was learnt.
  }, [windowed, listed, count, measured]);

  let rows: ReactNode[];
  if (offsets === null) {
    rows = listed.map((model, index) => renderRow(model, index));
  } else {
    const near = rowsBetween(offsets, view.top - overscan, view.top + (view.height || greatestViewHeight) + overscan);
    // Besides the focused row, the first and the last row that Tab can reach stay drawn, so that Tab
    // into the list from either side lands where it would if every row were drawn.
    const pinned = [
      focusedId === null ? -1 : listed.findIndex((m) => m.id === focusedId),
      nextStop(count, stopsOf, null, true)?.row ?? -1,
      nextStop(count, stopsOf, null, false)?.row ?? -1,
    ];
    rows = [];
    let at = 0;
    for (const range of drawnRanges(count, near, pinned)) {
      if (range.start > at) rows.push(spacer(at, offsets[range.start]! - offsets[at]!));
      for (let i = range.start; i < range.end; i++) rows.push(renderRow(listed[i]!, i));
      at = range.end;
    }
    if (at < count) rows.push(spacer(at, offsets[count]! - offsets[at]!));
  }

  function renderRow(model: ModelInfo, index: number) {
    const isTicked = ticked.has(model.id);
    return (
      <ModelRow
        key={`m:${model.id}`}
        model={model}
        index={index}
        setSize={count}
        ticked={isTicked}
        isDefault={isTicked && defaultId === model.id}
        tickable={selectable.has(model.id)}
        full={full}
        busy={busy}
        onToggle={onToggle}
        onSetDefault={onSetDefault}
      />
    );
  }

  // Learns the heights of the drawn rows and where the list is scrolled; a change draws again before
  // the frame is shown. The place is followed while every row is drawn too, so that a short list that
  // grows long again (a search cleared) draws the rows at the place the short one was left at.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list === null) return;
    if (windowed) {
      // Where the top of all rows lies on the screen.
      const origin = () => list.getBoundingClientRect().top - list.scrollTop;
      // Heights learnt since the last frame change the space kept for the rows above the view: the row
      // that was first in view stays where it was, as a person reading it expects.
      const held = heldRow.current;
      if (held !== null && held.listed === listed) {
        const row = list.querySelector<HTMLElement>(`.model-row[data-index="${held.index}"]`);
        const moved = row === null ? 0 : row.getBoundingClientRect().top - origin() - held.at;
        if (Math.abs(moved) >= 0.5) list.scrollTop += moved;
      }
      const top = origin();
      const known = heights.current;
      let changed = false;
      let first: { index: number; at: number } | null = null;
      for (const row of list.querySelectorAll<HTMLElement>(".model-row")) {
        const model = listed[Number(row.dataset.index)];
        if (model === undefined) continue;
        const box = row.getBoundingClientRect();
        // Rows kept drawn outside the view (the focused one, the first and last Tab reaches) are not it.
        if (first === null && box.bottom - top > list.scrollTop && box.top - top < list.scrollTop + list.clientHeight) {
          first = { index: Number(row.dataset.index), at: box.top - top };
        }
        const before = known.byId.get(model.id);
        if (before !== undefined && Math.abs(before - box.height) < 0.5) continue;
        known.sum += box.height - (before ?? 0);
        known.byId.set(model.id, box.height);
        changed = true;
      }
      heldRow.current = first === null ? null : { listed, ...first };
      if (changed) setMeasured((n) => n + 1);
      // Rows measured for the first time change the estimate of the others and so the list's height:
      // a view left at the end of these same rows stays at their end, where the last row is.
      if (endOf.current === listed && list.scrollHeight - list.clientHeight - list.scrollTop > 0.5) {
        list.scrollTop = list.scrollHeight;
      }
    }
    endOf.current = atEnd(list) ? listed : null;
    if (list.scrollTop !== view.top || list.clientHeight !== view.height) {
      setView({ top: list.scrollTop, height: list.clientHeight });
    }
  });

  // A new width wraps names anew: heights measured at another width no longer hold. A new window
  // height shows more or fewer rows.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!windowed || list === null || typeof ResizeObserver === "undefined") return;
    let width = list.clientWidth;
    const observer = new ResizeObserver(() => {
      if (list.clientWidth !== width) {
        width = list.clientWidth;
        heights.current = { byId: new Map(), sum: 0 };
        setMeasured((n) => n + 1);
      }
      setView({ top: list.scrollTop, height: list.clientHeight });
    });
    observer.observe(list);
    return () => observer.disconnect();
  }, [windowed]);

  const onScroll = () => {
    const list = listRef.current;
    if (list === null) return;
    endOf.current = atEnd(list) ? listed : null;
    setView({ top: list.scrollTop, height: list.clientHeight });
  };

  // Tab and Shift+Tab go from control to control in list order, drawing the next row first when it lies
  // outside the drawn ones; past the list's last control they leave it as usual.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!windowed || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === "End" || event.key === "Home") {
      toEdge(event);
      return;
    }
    if (event.key !== "Tab") return;
    const target = event.target as HTMLElement;
    const row = target.closest<HTMLElement>(".model-row");
    if (row === null) return;
    const from = { row: Number(row.dataset.index), control: target instanceof HTMLInputElement ? "tick" : "default" } as const;
    const next = nextStop(count, stopsOf, from, !event.shiftKey);
    if (next === null) return;
    event.preventDefault();
    flushSync(() => setFocusedId(listed[next.row]!.id));
    const control = next.control === "tick" ? "input" : "button";
    listRef.current?.querySelector<HTMLElement>(`.model-row[data-index="${next.row}"] ${control}`)?.focus();
  };

  // The browser glides to the end it knew when the key was pressed, and the rows it passes change the
  // estimate of the list's height on the way: it stops short of the last row. The list goes there at
  // once instead and stays at its end while the rows drawn there are measured.
  const toEdge = (event: KeyboardEvent<HTMLDivElement>) => {
    const list = listRef.current;
    if (list === null || event.shiftKey) return;
    event.preventDefault();
    const end = event.key === "End";
    list.scrollTop = end ? list.scrollHeight : 0;
    endOf.current = end ? listed : null;
    // The rows there are drawn before the next frame, not after the scroll is reported.
    flushSync(() => setView({ top: list.scrollTop, height: list.clientHeight }));
  };

  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    const row = target.closest<HTMLElement>(".model-row");
    // The browser brings only the focused control into view, and a check box is a pixel at the top of
    // its row: the whole row and the ring around its mark must show. A click needs no help, as the row
    // is under the pointer, and must not move it there.
    if (row !== null && listRef.current !== null && target.matches(":focus-visible")) revealListItem(listRef.current, row);
    if (!windowed) return;
    const model = row === null ? undefined : listed[Number(row.dataset.index)];
    if (model !== undefined) setFocusedId(model.id);
  };

  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!windowed) return;
    if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) setFocusedId(null);
  };

  return (
    <div
      ref={listRef}
      className="model-list"
      role="group"
      aria-label="勾选要导入的模型"
      onScroll={onScroll}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {count > 0 ? (
        <div role="list">{rows}</div>
      ) : (
        <div className="empty-models">
          <Search size={18} aria-hidden="true" />
          <p>没有找到匹配的模型</p>
          <button type="button" className="text-button" onClick={props.onClearSearch}>
            清空搜索
          </button>
        </div>
      )}
    </div>
  );
}

// Which of a row's controls can be used now: its check box, and the default button that a ticked row
// draws. The row draws them from this, and Tab in a long list follows it.
function usableControls(ticked: boolean, tickable: boolean, full: boolean, busy: boolean) {
  return { tick: tickable && !busy && (ticked || !full), default: ticked && !busy };
}

// Scrolled as far down as it goes, and not merely too short to scroll.
function atEnd(list: HTMLElement) {
  return list.scrollTop > 0 && list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
}

// Keeps the place of rows that are not drawn.
function spacer(from: number, height: number) {
  return <div key={`s:${from}`} className="model-spacer" aria-hidden="true" style={{ height }} />;
}

interface ModelRowProps {
  model: ModelInfo;
  index: number;
  setSize: number;
  ticked: boolean;
  isDefault: boolean;
  tickable: boolean;
  full: boolean;
  busy: boolean;
  onToggle: (id: string, ticked: boolean) => void;
  onSetDefault: (id: string) => void;
}

// Memoised: one tick should redraw the rows whose state changed, not every drawn row. A screen reader
// learns each row's place in the whole list even when only some rows are drawn.
const ModelRow = memo(function ModelRow(props: ModelRowProps) {
  const { model, index, setSize, ticked, isDefault, tickable, full, busy, onToggle, onSetDefault } = props;
  const usable = usableControls(ticked, tickable, full, busy);
  // The check box's name is the model; why it cannot be ticked is told as its description.
  const reasonId = useId();
  return (
    <div
      className={ticked ? "model-row is-checked" : "model-row"}
      role="listitem"
      aria-setsize={setSize}
      aria-posinset={index + 1}
      data-index={index}
    >
      <label>
        <input
          type="checkbox"
          aria-label={`导入 ${model.id}`}
          aria-describedby={tickable ? undefined : reasonId}
          checked={ticked}
          disabled={!usable.tick}
          onChange={(event) => onToggle(model.id, event.target.checked)}
        />
        <span className="checkbox-mark" aria-hidden="true">
          {ticked && <Check size={11} strokeWidth={3} />}
        </span>
        <span className="model-name">
          {model.name}
          {model.name !== model.id && <small>{model.id}</small>}
        </span>
        {!tickable && (
          <span className="model-unavailable" id={reasonId}>
            不兼容此入口
          </span>
        )}
      </label>
      {ticked && (
        <button
          type="button"
          className={isDefault ? "default-model active" : "default-model"}
          aria-label={`将 ${model.id} 设为默认模型`}
          aria-pressed={isDefault}
          disabled={!usable.default}
          onClick={() => onSetDefault(model.id)}
        >
          {isDefault ? "默认模型" : "设为默认"}
        </button>
      )}
    </div>
  );
});
