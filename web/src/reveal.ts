import type { FocusEvent } from "react";
import { screenChanged } from "./interaction";

export interface Span {
  top: number;
  bottom: number;
}

// How far a scrolling list has to move so that an item, with `room` to spare on both sides, is wholly
// in view. An item taller than the view is lined up by its top, so that its start can be read.
export function revealDelta(view: Span, item: Span, room: number): number {
  const top = item.top - room;
  const bottom = item.bottom + room;
  if (top < view.top || bottom - top > view.bottom - view.top) return top - view.top;
  if (bottom > view.bottom) return bottom - view.bottom;
  return 0;
}

// Scrolls only the list itself: the window stays where the page put it. The list's own padding is the
// room kept around the item, so that a focus ring drawn outside the item is not cut off.
export function revealInList(list: HTMLElement, item: HTMLElement): void {
  const box = list.getBoundingClientRect();
  const top = box.top + list.clientTop;
  const room = parseFloat(getComputedStyle(list).paddingTop) || 0;
  const delta = revealDelta({ top, bottom: top + list.clientHeight }, item.getBoundingClientRect(), room);
  if (delta === 0) return;
  list.scrollTop += delta;
  screenChanged();
}

// How far the window has to move to show a sentence the page has just shown beside the element that
// holds focus: both when they fit together, as little as that takes, and not at all when both show.
// When they do not fit, the sentence is what the person waits for: it alone is shown, or its start
// when it is taller than the view. Coming into view from the side away from focus, it stops short of
// the edge by `room`, which leaves as much of the way back to focus in view as fits. Both shown
// together keep as much of that room as the view has to spare: focus cut for the sake of the room
// would be worse.
export function sentenceDelta(view: Span, sentence: Span, focused: Span | null, room = 0): number {
  if (focused !== null) {
    const both = { top: Math.min(sentence.top, focused.top), bottom: Math.max(sentence.bottom, focused.bottom) };
    const spare = view.bottom - view.top - (both.bottom - both.top);
    if (spare >= 0) return revealDelta(view, both, Math.min(room, spare / 2));
  }
  return revealDelta(view, sentence, room);
}

// Where a focused element shows, with the room kept around it for its focus ring or asked for by its
// scroll margin. A radio button or check box drawn as a card or row is hidden itself: the label that
// draws it shows it.
function shownSpan(focused: HTMLElement): Span {
  const toggle = focused instanceof HTMLInputElement && (focused.type === "radio" || focused.type === "checkbox");
  const shown = (toggle ? focused.closest("label") : null) ?? focused;
  const style = getComputedStyle(shown);
  const ring = style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
  const box = shown.getBoundingClientRect();
  return {
    top: box.top - Math.max(ring, parseFloat(style.scrollMarginTop) || 0),
    bottom: box.bottom + Math.max(ring, parseFloat(style.scrollMarginBottom) || 0),
  };
}

// The room kept around whatever comes into view, set once in the page's styles, where the browser's own
// scroll to a focused control keeps it too.
function revealRoom(element: HTMLElement): number {
  return parseFloat(getComputedStyle(element).getPropertyValue("--reveal-room")) || 0;
}

// Brings a sentence just shown in the page into the window without taking focus from where the person
// is typing or pressing, and keeps what holds focus in view with it. Focus inside a dialog stays where
// it is whatever the window does.
export function revealSentence(sentence: HTMLElement | null): void {
  if (sentence === null) return;
  const focused = document.activeElement;
  const shown =
    focused instanceof HTMLElement && focused !== document.body && focused.closest("dialog") === null ? shownSpan(focused) : null;
  const box = sentence.getBoundingClientRect();
  const delta = sentenceDelta({ top: 0, bottom: window.innerHeight }, box, shown, revealRoom(sentence));
  if (delta === 0) return;
  window.scrollBy(0, delta);
  screenChanged();
}

// Shows a list's item whole in the list and then in the window.
export function revealListItem(list: HTMLElement, item: HTMLElement): void {
  revealInList(list, item);
  const before = window.scrollY;
  item.scrollIntoView({ block: "nearest" });
  if (window.scrollY !== before) screenChanged();
}

// The browser brings only the focused control into view: a radio button or check box drawn as a card or
// a row is a pixel of it, and a field may sit inside the frame its label draws. The whole label shows,
// in every box that scrolls it, when focus comes from the keyboard. A click needs no help, as the label
// is under the pointer, and must not move it.
export function revealFocusedLabel(event: FocusEvent<HTMLElement>): void {
  const target = event.target;
  if (!(target instanceof HTMLElement) || !target.matches(":focus-visible")) return;
  target.closest("label")?.scrollIntoView({ block: "nearest", inline: "nearest" });
}
