import { useLayoutEffect, type MouseEvent } from "react";

// Where focus goes when the page takes away or disables the control that had it.
export type FocusTarget = () => HTMLElement | null;

export const stepTitle: FocusTarget = () => document.getElementById("step-title");

// Focuses the element when it can take focus, else the title of the shown step (or result), so that
// focus never falls back to the page body. Whether it took focus is read back: an element that is
// gone, disabled, or hidden by the step's layout (the footer on the compact steps) ignores focus().
export function focusOrTitle(element: HTMLElement | null, options?: FocusOptions) {
  element?.focus(options);
  if (element === null || document.activeElement !== element) stepTitle()?.focus(options);
}

export function focusTargetOrTitle(target: FocusTarget | null) {
  focusOrTitle(target?.() ?? null, { preventScroll: true });
  revealFocus();
}

// Focuses a screen's heading as the screen is shown. The screen starts at the page's top, where a small
// window or a large zoom can leave the heading below the view, and focus must never sit on something
// out of sight: the view then moves to the top of the card that holds the screen, so that the heading
// is read with what follows it, or to the heading itself when even that would leave it out.
export function focusTitle() {
  const title = stepTitle();
  if (title === null) return;
  title.focus({ preventScroll: true });
  if (shownWhole(title)) return;
  title.closest(".wizard-card")?.scrollIntoView({ block: "start" });
  if (!shownWhole(title)) title.scrollIntoView({ block: "start" });
}

function shownWhole(element: HTMLElement) {
  const box = element.getBoundingClientRect();
  return box.top >= 0 && box.bottom <= window.innerHeight;
}

// Scrolls only as far as needed to show the focused element whole, and not at all when it is shown:
// the browser's own scroll on focus would centre it, moving the page more than it needs to.
function revealFocus() {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && focused !== document.body) focused.scrollIntoView({ block: "nearest", inline: "nearest" });
}

// A button that moves between steps acts on the first click of a double click only: its first click
// puts the next step's button where the pointer is, and the second click would press that one too.
// So does a button whose first click turns it into its opposite (全选 into 取消选择): the second click
// would undo the first.
// Keyboard activation has no click count and always acts.
// Without an action the button's default (a form's submit) is what the first click does.
export function onePerClick<E extends HTMLElement>(action?: () => void) {
  return (event: MouseEvent<E>) => {
    if (event.detail > 1) {
      event.preventDefault();
      return;
    }
    action?.();
  };
}

// The second press of a double click acts on the screen its first press saw, or not at all: when the
// first click (or an answer that came between the presses) shows another step, the result screen or
// a dialog, or takes a dialog away, the pointer now rests on a control of the new screen, which the
// second press must not reach. The browser counts the presses of a double click by time and place,
// whatever they land on, so a press with a count above one that comes after a change of screen since
// the series began is swallowed, with its release and its click, before any handler sees it. A single
// click, however soon after the change, counts one and acts; keyboard activation counts none.
// A scroll the page makes on its own (a reveal) counts too: it moves what lies under the pointer as a
// new screen does, and can come between the presses of one double click.
let screen = 0;
let screenAtFirstPress = 0;

export function screenChanged() {
  screen += 1;
}

// Marks a change of screen when the component appears, when it goes and when one of `keys` changes,
// in the same commit that draws the change.
export function useScreen(keys: readonly unknown[] = []) {
  useLayoutEffect(() => {
    screenChanged();
    return screenChanged;
    // The keys say which screen is shown; the effect reads nothing else.
  }, keys);
}

const pressEvents = ["mousedown", "mouseup", "click", "dblclick"] as const;

// A held key repeats its keydown. Enter acts on keydown (a button's click, a form's submit from its
// field), so each repeat would act again: a held Enter on a fetch that fails would fetch again and
// again, as every failure puts focus back in the key field. Only the press itself acts. Space acts
// on its release, which a held key sends once.
function holdRepeatedKey(event: KeyboardEvent) {
  if (!event.repeat || event.key !== "Enter") return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

function holdRepeatedPress(event: globalThis.MouseEvent) {
  if (event.detail <= 1) {
    if (event.type === "mousedown") screenAtFirstPress = screen;
    return;
  }
  if (screenAtFirstPress === screen) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

// Installs the guards on the window, in the capture phase so that they run before the page's handlers
// and the browser's own default actions; returns their removal.
export function guardRepeatedPresses() {
  for (const type of pressEvents) window.addEventListener(type, holdRepeatedPress, true);
  window.addEventListener("keydown", holdRepeatedKey, true);
  return () => {
    for (const type of pressEvents) window.removeEventListener(type, holdRepeatedPress, true);
    window.removeEventListener("keydown", holdRepeatedKey, true);
  };
}
