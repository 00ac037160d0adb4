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
}

// A button that moves between steps acts on the first click of a double click only: its first click
// puts the next step's button where the pointer is, and the second click would press that one too.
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
let screen = 0;
let screenAtFirstPress = 0;

function screenChanged() {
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

function holdRepeatedPress(event: globalThis.MouseEvent) {
  if (event.detail <= 1) {
    if (event.type === "mousedown") screenAtFirstPress = screen;
    return;
  }
  if (screenAtFirstPress === screen) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

// Installs the guard on the window, in the capture phase so that it runs before the page's handlers
// and the browser's own default actions; returns its removal.
export function guardRepeatedPresses() {
  for (const type of pressEvents) window.addEventListener(type, holdRepeatedPress, true);
  return () => {
    for (const type of pressEvents) window.removeEventListener(type, holdRepeatedPress, true);
  };
}
