import { describe, expect, it } from "vitest";
import {
  checkStationDraft,
  defaultStation,
  displayAddress,
  emptyStationStore,
  exampleBaseUrl,
  loadStationStore,
  normalizeBaseUrl,
  parseStationStore,
  randomUuid,
  saveStationStore,
  sentenceOf,
  stationSentences as S,
  stationStorageKey,
  type Station,
} from "./stations";

function entry(n: number, extra: Partial<Record<string, unknown>> = {}) {
  return { id: `custom-${n}`, name: `Station ${n}`, baseUrl: `https://s${n}.example.com`, ...extra };
}

function storeText(custom: unknown[], selected: unknown = "quillmark", version: unknown = 1) {
  return JSON.stringify({ version, selected, custom });
}

function memoryStorage(initial: Record<string, string> = {}, failWrites = false): Storage {
  const data = new Map(Object.entries(initial));
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => {
      if (failWrites) throw new DOMException("quota", "QuotaExceededError");
      data.set(k, v);
    },
  };
}

describe("normalizeBaseUrl", () => {
  it.each([
    ["https://API.Example.com/v1/", "https://api.example.com"],
    ["  https://api.example.com  ", "https://api.example.com"],
    ["https://api.example.com:443/base/", "https://api.example.com/base"],
    ["https://api.example.com/v1/v1", "https://api.example.com/v1"],
    ["https://api.example.com/V1", "https://api.example.com/V1"],
    ["https://api.example.com/openai/v1///", "https://api.example.com/openai"],
    ["http://localhost:8080/v1", "http://localhost:8080"],
    ["http://127.0.0.1:3000", "http://127.0.0.1:3000"],
    ["http://[::1]:9000/api", "http://[::1]:9000/api"],
    ["https://api.example.com/v1?", "https://api.example.com/?"],
    ["https://api.example.com#", "https://api.example.com/#"],
  ])("%s gives %s", (input, expected) => {
    expect(normalizeBaseUrl(input)).toBe(expected);
  });

  it.each([
    ["relay.example.com", S.urlUnparsable],
    ["", S.urlUnparsable],
    ["https://", S.urlUnparsable],
    ["http://api.example.com", S.urlScheme],
    ["http://192.168.1.2:8080", S.urlScheme],
    ["ftp://localhost", S.urlScheme],
    ["https://user:secret@api.example.com", S.urlParts],
    ["https://user@api.example.com", S.urlParts],
    ["https://api.example.com/?key=1", S.urlParts],
    ["https://api.example.com/#top", S.urlParts],
    ["https://api.example.com/v1/responses", S.urlEndpoint],
    ["https://api.example.com/v1/messages//", S.urlEndpoint],
    ["https://api.example.com/v1/chat/completions", S.urlEndpoint],
  ])("refuses %s", (input, sentence) => {
    expect(() => normalizeBaseUrl(input)).toThrow(sentence);
  });

  it("counts the length after trimming, in UTF-16 code units", () => {
    const base = "https://a.example.com/";
    const exact = base + "x".repeat(2048 - base.length);
    expect(normalizeBaseUrl(`   ${exact}   `)).toBe(exact);
    // One astral character is two code units: 2047 units of text plus it is 2049.
    expect(() => normalizeBaseUrl(base + "x".repeat(2047 - base.length - 1) + "😀")).not.toThrow();
    expect(() => normalizeBaseUrl(base + "x".repeat(2047 - base.length) + "😀")).toThrow(S.urlTooLong);
  });

  it("checks the length before parsing", () => {
    expect(() => normalizeBaseUrl("x".repeat(2049))).toThrow(S.urlTooLong);
  });

  it("quotes the placeholder's example in the parse failure", () => {
    expect(S.urlUnparsable).toBe(`请填写完整的 API 地址，例如 ${exampleBaseUrl}。`);
    expect(normalizeBaseUrl(exampleBaseUrl)).toBe("https://api.example.com");
  });
});

describe("displayAddress", () => {
  it("drops the scheme and its slashes only", () => {
    expect(displayAddress({ id: "a", name: "a", baseUrl: "https://api.example.com/x" })).toBe("api.example.com/x");
    expect(displayAddress({ id: "a", name: "a", baseUrl: "http://localhost:1" })).toBe("localhost:1");
  });
});

describe("parseStationStore", () => {
  it.each([
    ["nothing", null],
    ["an empty text", ""],
    ["text that is not JSON", "{version:1"],
    ["a list", "[]"],
    ["null", "null"],
    ["version as a text", storeText([entry(1)], "custom-1", "1")],
    ["version 2", storeText([entry(1)], "custom-1", 2)],
    ["custom not a list", JSON.stringify({ version: 1, selected: "quillmark", custom: {} })],
  ])("gives the empty store for %s", (_label, text) => {
    expect(parseStationStore(text)).toEqual(emptyStationStore);
  });

  it("reads only the first 30 entries: 35 with the third bad give 29", () => {
    const custom = Array.from({ length: 35 }, (_, i) => entry(i + 1));
    custom[2] = entry(3, { baseUrl: "http://insecure.example.com" });
    const store = parseStationStore(storeText(custom, "custom-31"));
    expect(store.custom).toHaveLength(29);
    expect(store.custom.map((s) => s.id)).not.toContain("custom-3");
    expect(store.custom.at(-1)?.id).toBe("custom-30");
    expect(store.selected).toBe("quillmark");
  });

  it.each([
    ["not an object", "custom-x"],
    ["an id without the prefix", { ...entry(1), id: "station-1" }],
    ["an id with other characters", { ...entry(1), id: "custom-a_b" }],
    ["an id of 81 characters after the prefix", { ...entry(1), id: "custom-" + "a".repeat(81) }],
    ["the default's id", { ...entry(1), id: "quillmark" }],
    ["a name that is not a text", { ...entry(1), name: 5 }],
    ["a blank name", { ...entry(1), name: "   " }],
    ["a name of 33 characters", { ...entry(1), name: "n".repeat(33) }],
    ["a control character in the name", { ...entry(1), name: "Relay\u0007" }],
    ["a line break at the end of the name", { ...entry(1), name: "Relay\n" }],
    ["a DEL in the name", { ...entry(1), name: "Re\u007flay" }],
    ["a base URL that is not a text", { ...entry(1), baseUrl: null }],
    ["a refused base URL", { ...entry(1), baseUrl: "https://x.example.com/v1/messages" }],
    ["the default station's base URL", { ...entry(1), baseUrl: defaultStation.baseUrl + "/v1/" }],
  ])("drops an entry with %s", (_label, bad) => {
    const store = parseStationStore(storeText([bad, entry(2)], "custom-1"));
    expect(store.custom.map((s) => s.id)).toEqual(["custom-2"]);
    expect(store.selected).toBe("quillmark");
  });

  it("keeps the first of two entries with the same base URL or id", () => {
    const store = parseStationStore(
      storeText([entry(1), entry(2, { baseUrl: "https://S1.example.com/v1" }), entry(1, { baseUrl: "https://o.example.com" })]),
    );
    expect(store.custom.map((s) => s.id)).toEqual(["custom-1"]);
  });

  it("trims names, normalises URLs and keeps the selection of an accepted entry", () => {
    const store = parseStationStore(
      storeText([entry(1, { name: "  Relay  ", baseUrl: "https://Relay.example.com/v1/" }), entry(2, { name: "relay" })], "custom-2"),
    );
    expect(store).toEqual({
      version: 1,
      selected: "custom-2",
      custom: [
        { id: "custom-1", name: "Relay", baseUrl: "https://relay.example.com" },
        { id: "custom-2", name: "relay", baseUrl: "https://s2.example.com" },
      ],
    });
  });

  it.each([["custom-9"], [42], [null]])("falls back to the default for the selection %s", (selected) => {
    expect(parseStationStore(storeText([entry(1)], selected)).selected).toBe("quillmark");
  });
});

describe("storage", () => {
  it("writes compact JSON in key order, re-read through the parser", () => {
    const storage = memoryStorage();
    const reordered = { baseUrl: "https://a.example.com/v1/", name: " A ", id: "custom-a" } as Station;
    const ok = saveStationStore({ version: 1, selected: "custom-a", custom: [reordered, reordered] }, storage);
    expect(ok).toBe(true);
    expect(storage.getItem(stationStorageKey)).toBe(
      '{"version":1,"selected":"custom-a","custom":[{"id":"custom-a","name":"A","baseUrl":"https://a.example.com"}]}',
    );
    expect(loadStationStore(storage).custom).toHaveLength(1);
  });

  it("reports a refused write and survives an unreadable storage", () => {
    expect(saveStationStore(emptyStationStore, memoryStorage({}, true))).toBe(false);
    const broken = { getItem: () => { throw new Error("denied"); } } as unknown as Storage;
    expect(loadStationStore(broken)).toEqual(emptyStationStore);
    expect(saveStationStore(emptyStationStore, undefined)).toBe(false);
  });
});

describe("checkStationDraft", () => {
  const relay: Station = { id: "custom-r", name: "Relay", baseUrl: "https://relay.example.com" };
  const stations = [defaultStation, relay];
  const fixedId = () => "custom-new";

  function failure(draft: { name: string; url: string }, editing: Station | null = null, list = stations) {
    try {
      checkStationDraft(draft, editing, list, fixedId);
    } catch (error) {
      return sentenceOf(error);
    }
    return "accepted";
  }

  it.each([
    // Each case fails several checks; the first in order must win.
    ["empty name before a bad URL", { name: "  ", url: "nope" }, S.name],
    ["a 33-character name", { name: "n".repeat(33), url: "https://n.example.com" }, S.name],
    ["a control character in the name", { name: "a\tb", url: "https://n.example.com" }, S.name],
    ["URL sentence before duplicates", { name: "Relay", url: "http://relay.example.com" }, S.urlScheme],
    ["duplicate URL before duplicate name", { name: "relay", url: "https://relay.example.com/v1" }, S.duplicateUrl],
    ["the default's URL", { name: "Other", url: defaultStation.baseUrl }, S.duplicateUrl],
    ["duplicate name ignoring case", { name: "RELAY", url: "https://other.example.com" }, S.duplicateName],
    ["the default's name in other case", { name: "QuillMark", url: "https://other.example.com" }, S.duplicateName],
  ])("%s", (_label, draft, sentence) => {
    expect(failure(draft)).toBe(sentence);
  });

  it("lowers the case of every script when comparing names", () => {
    const greek: Station = { id: "custom-g", name: "ΑΒΓ", baseUrl: "https://g.example.com" };
    expect(failure({ name: "αβγ", url: "https://h.example.com" }, null, [defaultStation, greek])).toBe(S.duplicateName);
  });

  it("checks the limit last: a listed URL wins over the limit", () => {
    const full = [defaultStation, ...Array.from({ length: 30 }, (_, i) => ({ id: `custom-${i}`, name: `S${i}`, baseUrl: `https://s${i}.example.com` }))];
    expect(failure({ name: "New", url: "https://s3.example.com" }, null, full)).toBe(S.duplicateUrl);
    expect(failure({ name: "New", url: "https://new.example.com" }, null, full)).toBe(S.limit);
    expect(failure({ name: "New", url: "https://new.example.com" }, full[5]!, full)).toBe("accepted");
  });

  it("accepts an edit that keeps its own name and URL, and keeps the id", () => {
    expect(checkStationDraft({ name: " Relay ", url: "https://relay.example.com/v1/" }, relay, stations, fixedId)).toEqual(relay);
  });

  it("gives a new station a fresh id", () => {
    const saved = checkStationDraft({ name: "New", url: "https://n.example.com" }, null, stations);
    expect(saved.id).toMatch(/^custom-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(saved).toMatchObject({ name: "New", baseUrl: "https://n.example.com" });
  });

  it("shows the general sentence for a failure without one", () => {
    expect(sentenceOf(new TypeError("boom"))).toBe(S.unknown);
    const broken = { getRandomValues: () => { throw new Error("no entropy"); } } as unknown as Crypto;
    expect(() => randomUuid(broken)).toThrow("no entropy");
  });
});
