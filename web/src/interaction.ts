import type { MouseEvent } from "react";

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

