import type { MouseEvent } from "react";

// Where focus goes when the page takes away or disables the control that had it.
export type FocusTarget = () => HTMLElement | null;

export const stepTitle: FocusTarget = () => document.getElementById("step-title");

// Focuses the target when it can take focus, else the title of the shown step (or result), so that
// focus never falls back to the page body.
export function focusTargetOrTitle(target: FocusTarget | null) {
  const element = target?.() ?? null;
  const usable = element !== null && element.isConnected && !element.matches(":disabled");
  (usable ? element : stepTitle())?.focus({ preventScroll: true });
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
