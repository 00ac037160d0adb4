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
  if (delta !== 0) list.scrollTop += delta;
}
