// The command client: the page's only way to the native side.
//
// Contract with the desktop shell's bridge (the shell injects it before the page's scripts run):
//   window.__QUILLMARK__            the marker object; present and truthy only inside the desktop shell
//   window.__QUILLMARK__.invoke(name: string, args?: object): Promise<unknown>
//     resolves with the command's JSON answer; rejects with the refusal sentence as a plain string
//     (any other rejection value means the bridge itself failed).
// Outside the shell the page is an interface preview and calls nothing at all.

export type CommandName =
  | "app_status"
  | "discover_models"
  | "preview_config"
  | "import_config"
  | "restore_points"
  | "restore_config";

interface Bridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __QUILLMARK__?: Bridge;
  }
}

export const isDesktopShell: boolean = typeof window !== "undefined" && Boolean(window.__QUILLMARK__);

export function invokeCommand<T>(name: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.__QUILLMARK__;
  if (!bridge || typeof bridge.invoke !== "function") {
    return Promise.reject(new Error("the desktop bridge is not available"));
  }
  return bridge.invoke(name, args) as Promise<T>;
}

export interface CompatibilityReport {
  installed: boolean;
  version: string | null;
  blocked: string | null;
  warnings: string[];
}

export interface ClientStatus {
  client: string;
  hasBackup: boolean;
  pending: boolean;
  compatibility: CompatibilityReport;
}

export interface AppStatus {
  clients: ClientStatus[];
}

// A list in an answer is read defensively: a missing or malformed one reads as empty.
export function listOf<T>(value: readonly T[] | null | undefined): readonly T[] {
  return Array.isArray(value) ? value : [];
}

// A refusal of the native side is its own sentence; anything else gets the caller's fallback.
export function failureText(error: unknown, fallback: string): string {
  return typeof error === "string" ? error : fallback;
}
