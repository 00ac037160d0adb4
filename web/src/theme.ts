export type Theme = "light" | "dark";

export const themeStorageKey = "quillmark.theme";

// Only the exact stored word "dark" turns the dark look on: a damaged or hand-edited value must never
// leave the page in a half-known state.
export function themeFromStored(value: string | null | undefined): Theme {
  return value === "dark" ? "dark" : "light";
}

export function loadTheme(storage: Storage | undefined = safeStorage()): Theme {
  try {
    return themeFromStored(storage?.getItem(themeStorageKey));
  } catch {
    return "light";
  }
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement, storage = safeStorage()): void {
  root.setAttribute("data-theme", theme);
  // Rows fade their colours on hover and on choice, and a token change would start the same fades:
  // ending them before the next frame recolours the whole page in one step.
  for (const animation of root.ownerDocument.getAnimations?.() ?? []) {
    if (animation instanceof CSSTransition) animation.finish();
  }
  try {
    storage?.setItem(themeStorageKey, theme);
  } catch {
    // The look still switches for this run; only its memory is lost.
  }
}

// Reading window.localStorage itself throws where storage is blocked.
export function safeStorage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}
