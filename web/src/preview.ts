// The preview's key, its input, and the debounce with the stale-answer rule.
import type { DiscoveryResult, ModelSelection } from "./models";
import type { SetupOptions, ToolSearchMode } from "./options";

export interface PreviewReport {
  toolSearchEnabled: boolean;
  toolSearchState: string;
  summary: string;
  warnings: string[];
  blocked: string | null;
  details: string[];
}

export interface SelectionInput {
  discoveryId: string;
  selectedModels: string[];
  defaultModel: string;
  toolSearch: ToolSearchMode;
  options: SetupOptions;
}

export type PreviewState = { key: string; value: PreviewReport } | { key: string; error: string } | null;

export const previewDelayMs = 150;
export const previewFailure = "无法检查导入设置，请重新获取模型。";

// Equal keys mean the same discovery, the same ticked ids in the same order with the same default,
// the same tool-search mode and the same effective options.
export function previewKey(
  discovery: DiscoveryResult | null,
  selection: ModelSelection,
  toolSearch: ToolSearchMode,
  options: SetupOptions,
): string {
  return JSON.stringify([discovery?.discoveryId ?? null, [selection.ids, selection.defaultId], toolSearch, options]);
}

// The five keys preview and import send, in this order.
export function selectionInput(
  discovery: DiscoveryResult,
  selection: ModelSelection,
  toolSearch: ToolSearchMode,
  options: SetupOptions,
): SelectionInput {
  return {
    discoveryId: discovery.discoveryId,
    selectedModels: [...selection.ids],
    defaultModel: selection.defaultId,
    toolSearch,
    options,
  };
}

// The answer shown for the current key: only an entry made for exactly this key counts.
export function shownPreview(state: PreviewState, key: string): PreviewState {
  return state !== null && state.key === key ? state : null;
}

// A model's id touching one of these is part of something longer (another id, a path), not its name.
const partOfName = /[A-Za-z0-9_.:/@+-]/;
const nameMark = "\u0000";

// The text with every model id that stands alone in it replaced by one mark, and a run of them joined
// by "、" by one mark too: the core names models by their ids, joined so. Where ids overlap, the
// longest that stands alone is the one named.
function withoutModelNames(text: string, modelIds: ReadonlySet<string>): string {
  let longest = 0;
  for (const id of modelIds) longest = Math.max(longest, id.length);
  // Beyond the text's ends charAt gives "", which is part of nothing.
  const touches = (at: number) => partOfName.test(text.charAt(at));
  // Where the longest id standing alone at `at` ends, or `at` when none does.
  const nameEnd = (at: number) => {
    if (touches(at - 1)) return at;
    for (let end = Math.min(text.length, at + longest); end > at; end--) {
      if (!touches(end) && modelIds.has(text.slice(at, end))) return end;
    }
    return at;
  };
  let out = "";
  for (let at = 0; at < text.length; ) {
    const end = nameEnd(at);
    out += end === at ? text.charAt(at) : nameMark;
    at = Math.max(end, at + 1);
  }
  return out.replace(new RegExp(`${nameMark}(?:、${nameMark})+`, "g"), nameMark);
}

// The refusal an answer shows, as the reason it gives: whether it is a failure or a block, and what it
// says apart from the models it names; null for an answer without one. The answers carry no code for
// a reason, only the sentence, and a reason that concerns models names every ticked one it concerns:
// one more or one fewer of them named is still the same reason.
export function refusalReason(state: Exclude<PreviewState, null>, modelIds: ReadonlySet<string>): string | null {
  if ("error" in state) return `failure ${withoutModelNames(state.error, modelIds)}`;
  const { blocked } = state.value;
  return typeof blocked === "string" ? `blocked ${withoutModelNames(blocked, modelIds)}` : null;
}

interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

// One preview call per quiet period of the key. A key change cancels the pending timer and makes
// every call already started for an older key stale: its answer or failure is dropped.
export class PreviewScheduler {
  private key: string | undefined;
  private generation = 0;
  private timer: unknown = null;

  constructor(
    private readonly call: (input: SelectionInput) => Promise<PreviewReport>,
    private readonly deliver: (state: Exclude<PreviewState, null>) => void,
    private readonly timers: Timers = {
      setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
      clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
  ) {}

  // `input` is null when no call may start for this key (no discovery, nothing ticked, no shell).
  update(key: string, input: SelectionInput | null): void {
    if (key === this.key) return;
    this.key = key;
    this.cancel();
    if (input === null) return;
    const generation = this.generation;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      this.call(input).then(
        (value) => {
          if (generation === this.generation) this.deliver({ key, value });
        },
        (failure: unknown) => {
          if (generation === this.generation) {
            this.deliver({ key, error: typeof failure === "string" ? failure : previewFailure });
          }
        },
      );
    }, previewDelayMs);
  }

  // Also used when the page goes away: nothing pending fires and nothing started is delivered.
  cancel(): void {
    this.generation += 1;
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
