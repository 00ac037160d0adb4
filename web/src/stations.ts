export interface Station {
  id: string;
  name: string;
  baseUrl: string;
}

export interface StationStore {
  version: 1;
  selected: string;
  custom: Station[];
}

export const stationStorageKey = "quillmark.stations.v1";
export const maxCustomStations = 30;
export const maxStationName = 32;
export const maxBaseUrl = 2048;

// Shown as the URL field's placeholder and quoted in the parse-failure sentence; the two must agree.
export const exampleBaseUrl = "https://api.example.com/v1";

export const defaultStation: Station = {
  id: "quillmark",
  name: "quillmark",
  baseUrl: "https://api.quillmark.dev",
};

export const emptyStationStore: StationStore = { version: 1, selected: defaultStation.id, custom: [] };

export const stationSentences = {
  urlTooLong: "API 地址过长，请检查后重试。",
  urlUnparsable: `请填写完整的 API 地址，例如 ${exampleBaseUrl}。`,
  urlScheme: "请使用 HTTPS 地址；本机调试可使用 HTTP。",
  urlParts: "地址中不能包含账号、密钥、查询参数或锚点。",
  urlEndpoint: "请填写 API 基础地址，不要包含 /responses 或 /messages 等接口路径。",
  name: "请填写 1–32 个字符的站点名称。",
  duplicateUrl: "这个 API 地址已在列表中，请直接选择已有站点。",
  duplicateName: "这个名称已被使用，换一个更容易区分的名称吧。",
  limit: "最多保存 30 个自定义站点，请先删除不再使用的站点。",
  unknown: "站点信息无法保存，请检查后重试。",
  notStored: "站点已在本次会话中选中，但无法保存到本机。",
} as const;

// A failure whose message is a sentence for the user, as opposed to a fault of the page itself.
export class SentenceError extends Error {}

const localHosts = new Set(["localhost", "127.0.0.1", "[::1]"]);
const endpointSuffixes = ["/responses", "/messages", "/chat/completions"];

function stripTrailingSlashes(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === "/") end -= 1;
  return text.slice(0, end);
}

export function normalizeBaseUrl(input: string): string {
  const trimmed = input.trim();
  if (trimmed.length > maxBaseUrl) throw new SentenceError(stationSentences.urlTooLong);
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    throw new SentenceError(stationSentences.urlUnparsable);
  }
  const local = localHosts.has(url.hostname);
  if (!(url.protocol === "https:" || (url.protocol === "http:" && local))) {
    throw new SentenceError(stationSentences.urlScheme);
  }
  if (url.hostname === "" || url.username !== "" || url.password !== "" || url.search !== "" || url.hash !== "") {
    throw new SentenceError(stationSentences.urlParts);
  }
  let path = stripTrailingSlashes(url.pathname);
  if (endpointSuffixes.some((suffix) => path.endsWith(suffix))) {
    throw new SentenceError(stationSentences.urlEndpoint);
  }
  if (path.endsWith("/v1")) path = path.slice(0, -3);
  url.pathname = path;
  return stripTrailingSlashes(url.href);
}

export function displayAddress(station: Station): string {
  return station.baseUrl.replace(/^https?:\/\//, "");
}

// U+0000 to U+001F and U+007F.
export function hasControlCharacter(text: string): boolean {
  return /[\u0000-\u001f\u007f]/.test(text);
}

const storedIdPattern = /^custom-[A-Za-z0-9-]{1,80}$/;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function normalizedOrNull(baseUrl: string): string | null {
  try {
    return normalizeBaseUrl(baseUrl);
  } catch {
    return null;
  }
}

// Whatever was stored (by an older page, by hand, or half-written), the page starts from a valid store.
export function parseStationStore(text: string | null | undefined): StationStore {
  try {
    if (!text) return emptyStationStore;
    const value: unknown = JSON.parse(text);
    if (!isPlainObject(value) || value.version !== 1 || !Array.isArray(value.custom)) return emptyStationStore;
    const seenIds = new Set([defaultStation.id]);
    const seenUrls = new Set([defaultStation.baseUrl]);
    const custom: Station[] = [];
    for (const entry of value.custom.slice(0, maxCustomStations)) {
      if (!isPlainObject(entry)) continue;
      const { id, name, baseUrl } = entry;
      if (typeof id !== "string" || !storedIdPattern.test(id) || seenIds.has(id)) continue;
      if (typeof name !== "string" || hasControlCharacter(name)) continue;
      const trimmedName = name.trim();
      if (trimmedName.length === 0 || trimmedName.length > maxStationName) continue;
      if (typeof baseUrl !== "string") continue;
      const normalized = normalizedOrNull(baseUrl);
      if (normalized === null || seenUrls.has(normalized)) continue;
      custom.push({ id, name: trimmedName, baseUrl: normalized });
      seenIds.add(id);
      seenUrls.add(normalized);
    }
    const selected =
      typeof value.selected === "string" && seenIds.has(value.selected) ? value.selected : defaultStation.id;
    return { version: 1, selected, custom };
  } catch {
    return emptyStationStore;
  }
}

// Compact JSON with the keys in their fixed order, whatever order the objects in memory have.
export function stationStoreText(store: StationStore): string {
  return JSON.stringify({
    version: store.version,
    selected: store.selected,
    custom: store.custom.map((s) => ({ id: s.id, name: s.name, baseUrl: s.baseUrl })),
  });
}

export function loadStationStore(storage: Storage | undefined): StationStore {
  try {
    return parseStationStore(storage?.getItem(stationStorageKey));
  } catch {
    return emptyStationStore;
  }
}

// Writes the store as it would be read back, so that storage never holds a store the reader would change.
export function saveStationStore(store: StationStore, storage: Storage | undefined): boolean {
  try {
    if (!storage) return false;
    const text = stationStoreText(parseStationStore(stationStoreText(store)));
    storage.setItem(stationStorageKey, text);
    return true;
  } catch {
    return false;
  }
}

export function stationList(store: StationStore): Station[] {
  return [defaultStation, ...store.custom];
}

export function currentStationOf(store: StationStore): Station {
  return stationList(store).find((s) => s.id === store.selected) ?? defaultStation;
}

export function withSavedStation(store: StationStore, station: Station): StationStore {
  const exists = store.custom.some((s) => s.id === station.id);
  const custom = exists ? store.custom.map((s) => (s.id === station.id ? station : s)) : [...store.custom, station];
  return { version: 1, selected: station.id, custom };
}

export function withoutStation(store: StationStore, id: string): StationStore {
  return { version: 1, selected: defaultStation.id, custom: store.custom.filter((s) => s.id !== id) };
}

// crypto.randomUUID exists only in secure contexts; the web view's own scheme need not be one, and
// getRandomValues is available everywhere.
export function randomUuid(random: Crypto = globalThis.crypto): string {
  const bytes = random.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export interface StationDraft {
  name: string;
  url: string;
}

// The dialog's checks in their order; the first failure wins and nothing is saved.
export function checkStationDraft(
  draft: StationDraft,
  editing: Station | null,
  stations: Station[],
  newId: () => string = () => `custom-${randomUuid()}`,
): Station {
  const name = draft.name.trim();
  if (name.length === 0 || name.length > maxStationName || hasControlCharacter(name)) {
    throw new SentenceError(stationSentences.name);
  }
  const baseUrl = normalizeBaseUrl(draft.url);
  const others = stations.filter((s) => editing === null || s.id !== editing.id);
  if (others.some((s) => s.baseUrl === baseUrl)) throw new SentenceError(stationSentences.duplicateUrl);
  const lowered = name.toLowerCase();
  if (others.some((s) => s.name.toLowerCase() === lowered)) throw new SentenceError(stationSentences.duplicateName);
  if (editing === null && stations.length >= maxCustomStations + 1) throw new SentenceError(stationSentences.limit);
  return { id: editing?.id ?? newId(), name, baseUrl };
}

export function sentenceOf(error: unknown): string {
  return error instanceof SentenceError ? error.message : stationSentences.unknown;
}
