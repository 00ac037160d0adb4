import { describe, expect, it } from "vitest";
import { applyTheme, loadTheme, themeFromStored, themeStorageKey } from "./theme";

describe("theme", () => {
  it.each([
    ["dark", "dark"],
    ["Dark", "light"],
    ["DARK", "light"],
    [" dark", "light"],
    ["light", "light"],
    ["", "light"],
    [null, "light"],
  ] as const)("stored %j gives %s", (stored, theme) => {
    expect(themeFromStored(stored)).toBe(theme);
  });

  it("reads storage and falls back to light when it fails", () => {
    localStorage.setItem(themeStorageKey, "dark");
    expect(loadTheme(localStorage)).toBe("dark");
    const broken = { getItem: () => { throw new Error("denied"); } } as unknown as Storage;
    expect(loadTheme(broken)).toBe("light");
  });

  it("sets the root attribute and stores the value, ignoring a refused write", () => {
    applyTheme("dark", document.documentElement, localStorage);
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(localStorage.getItem(themeStorageKey)).toBe("dark");
    const refusing = { setItem: () => { throw new Error("quota"); } } as unknown as Storage;
    expect(() => applyTheme("light", document.documentElement, refusing)).not.toThrow();
    expect(document.documentElement.dataset.theme).toBe("light");
  });
});
