// The model step's pure rules: which models are listed and may be ticked, and how the ticked set moves.

export interface ModelInfo {
  id: string;
  name: string;
}

export interface Capability {
  status: "supported" | "unsupported" | "unknown";
  reason?: string;
}

export interface DiscoveryResult {
  discoveryId: string;
  client: string;
  baseUrl: string;
  models: ModelInfo[];
  capabilities: { models?: Record<string, { messages?: Capability; claude_tool_search?: Capability }> };
}

export interface ModelSelection {
  ids: string[];
  defaultId: string;
}

// The native selection rule refuses more than this many models, so the page never ticks more.
export const maxSelectedModels = 200;

export const emptySelection: ModelSelection = { ids: [], defaultId: "" };

export type Product = "codex" | "claude";

export function productOf(edition: string): Product {
  return edition.startsWith("codex") ? "codex" : "claude";
}

// Without repeats, in first-occurrence order, cut to the limit; the default survives while it is
// still ticked, else the earliest-ticked model takes its place.
export function normalizeSelection(current: ModelSelection, ids: readonly string[]): ModelSelection {
  const unique = [...new Set(ids)].slice(0, maxSelectedModels);
  const defaultId = unique.includes(current.defaultId) ? current.defaultId : (unique[0] ?? "");
  return { ids: unique, defaultId };
}

export function toggledSelection(current: ModelSelection, id: string, ticked: boolean): ModelSelection {
  const ids = ticked ? [...current.ids, id] : current.ids.filter((x) => x !== id);
  return normalizeSelection(current, ids);
}

// Image, speech, embedding and video models cannot serve a conversation. The flag-less /i compares
// ASCII letters only, so no other script folds onto these prefixes.
const nonChatModel = /^(?:gpt-image(?:-|$)|dall-e(?:-|$)|whisper-|tts-|text-embedding-|sora-)/i;
// Claude Desktop accepts only a family word right after "claude-" and no bracketed suffix.
const desktopModel = /^(?:anthropic\/)?claude-(?:sonnet|opus|haiku|fable)-[^[]+$/i;

export function isModelCompatible(edition: string, id: string): boolean {
  if (nonChatModel.test(id)) return false;
  if (edition !== "claude-desktop") return true;
  return desktopModel.test(id);
}

// The Claude entries also respect what the station declared about its message protocol; a model the
// station said nothing about stays selectable.
export function isModelSelectable(edition: string, discovery: DiscoveryResult | null, id: string): boolean {
  if (!isModelCompatible(edition, id)) return false;
  if (productOf(edition) === "codex") return true;
  const entry = discovery?.capabilities?.models?.[id];
  return entry?.messages?.status !== "unsupported";
}

export function listModels(models: readonly ModelInfo[], search: string): ModelInfo[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...models];
  return models.filter((m) => `${m.id} ${m.name}`.toLowerCase().includes(needle));
}

export type SelectAllLabel = "取消选择" | "选择搜索结果" | "全选";

// What the select-all button reads and does for the listed models that may be ticked (in list order).
// Once it could tick nothing more, because all of them are ticked or because the limit was reached
// first, it offers to untick the listed ticked ones: ticking again would change nothing, and the only
// way back would be one row at a time. `changes` is false when a press would leave the selection as it
// is: nothing listed may be ticked, or the limit is reached and none of the listed ones is ticked.
export function selectAllAction(
  selection: ModelSelection,
  selectableListed: readonly string[],
  search: string,
): { label: SelectAllLabel; next: ModelSelection; changes: boolean } {
  const ticked = new Set(selection.ids);
  const tickedListed = selectableListed.filter((id) => ticked.has(id));
  const allTicked = selectableListed.length > 0 && tickedListed.length === selectableListed.length;
  const full = selection.ids.length >= maxSelectedModels;
  if (allTicked || (full && tickedListed.length > 0)) {
    const remove = new Set(tickedListed);
    const next = normalizeSelection(selection, selection.ids.filter((id) => !remove.has(id)));
    return { label: "取消选择", next, changes: true };
  }
  const next = normalizeSelection(selection, [...selection.ids, ...selectableListed]);
  return { label: search !== "" ? "选择搜索结果" : "全选", next, changes: next.ids.length !== selection.ids.length };
}
