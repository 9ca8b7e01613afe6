import { type QueryClient, QueryObserver } from "@tanstack/query-core";
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSessionStore, sessionOwner } from "../session/sessionStore";
import { installSignOutCleanup, memberDataSteps } from "../session/signOut";
import { webStorage } from "../session/storage";
import { anotherSession, createOfflineCache, nestsDeeperThan, snapshotKeeps } from "./persist";
import { meTrim, notificationsTrim, type SnapshotTrim } from "./persistTrim";
import { createQueryClient } from "./queryClient";

const api = "https://service.test/";
const version = "0.5.1";
const day = 24 * 60 * 60 * 1000;
const start = Date.UTC(2025, 2, 10, 9, 0, 0);

/** Local storage whose writes above `limit` characters are refused as over quota. */
function storageStandIn(limit = Number.POSITIVE_INFINITY) {
  const items = new Map<string, string>();
  return {
    items,
    limit,
    getItem: (key: string) => items.get(key) ?? null,
    setItem(key: string, value: string) {
      if (value.length > this.limit)
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      items.set(key, value);
    },
    removeItem: (key: string) => void items.delete(key),
  };
}

function message(id: number, text = `Message ${id}`) {
  return { id, content: text, created_at: new Date(start + id * 1000).toISOString(), reactions: [] };
}

function conversation(count: number, text?: (id: number) => string) {
  const messages = Array.from({ length: count }, (_, i) => message(i + 1, text?.(i + 1)));
  return { pages: [{ messages, hasMoreBefore: false, hasMoreAfter: false }], pageParams: [{}] };
}

// Keeps fewer conversations at smaller scales, as the chat's own trim does.
const probeTrim: SnapshotTrim = {
  family: "messages",
  trim: (entries, scale) => entries.slice(0, Math.floor(12 * scale)),
};

const me = (email: string) => ({ user: { id: 7, email, name: "Ana Lind" }, unread_count: 0 });

function setUp(options: { email?: string | null; limit?: number } = {}) {
  const storage = storageStandIn(options.limit);
  const queryClient = createQueryClient();
  let email: string | null = options.email === undefined ? "ana@example.com" : options.email;
  const cache = createOfflineCache({
    queryClient,
    storage: () => storage,
    owner: () => email,
    apiBase: api,
    appVersion: version,
    trims: [meTrim, notificationsTrim, probeTrim],
  });
  return {
    storage,
    queryClient,
    cache,
    signAs: (next: string | null) => {
      email = next;
    },
    stored: () => {
      const text = storage.items.get("qm.cache");
      return text === undefined ? undefined : JSON.parse(text);
    },
  };
}

type Setup = ReturnType<typeof setUp>;

const keysOf = (client: QueryClient) =>
  client
    .getQueryCache()
    .getAll()
    .map((q) => JSON.stringify(q.queryKey))
    .sort();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(start);
});
afterEach(() => vi.useRealTimers());

describe("which entries are saved", () => {
  it.each([
    [["me"], true],
    [["groups", ""], true],
    [["groups", "board"], false],
    [["group", 4], false],
    [["messages", 4], true],
    [["feed", "", 0], true],
    [["feed", "", 3], false],
    [["feed", "travel", 0], false],
    [["trending"], true],
    [["experiences"], true],
    [["partners", "all"], true],
    [["partners", "search", "lee"], false],
    [["notifications", "unread"], true],
    [["faqs"], true],
    [["categories"], true],
    [["post", 3], false],
    [["comments", 3], false],
    [["saved-posts"], false],
    [["blocks"], false],
    [["mentionable", "group", "an"], false],
  ])("%j kept: %s", (key, kept) => {
    expect(snapshotKeeps(key)).toBe(kept);
  });

  it("only entries whose last load succeeded, and no member actions", async () => {
    const t = setUp();
    t.queryClient.setQueryData(["me"], me("ana@example.com"));
    t.queryClient.setQueryData(["faqs"], [{ q: "?" }]);
    t.queryClient.setQueryData(["post", 3], { id: 3 });
    await t.queryClient
      .fetchQuery({ queryKey: ["trending"], queryFn: () => Promise.reject(new Error("down")), retry: false })
      .catch(() => {});
    void t.queryClient
      .getMutationCache()
      .build(t.queryClient, { mutationFn: async () => 1 })
      .execute(undefined)
      .catch(() => {});
    await t.cache.flush();
    expect(t.stored().client.clientState.queries.map((q: { queryKey: unknown }) => q.queryKey)).toEqual([
      ["me"],
      ["faqs"],
    ]);
    expect(t.stored().client.clientState.mutations).toEqual([]);
    expect(t.stored()).toMatchObject({
      owner: "ana@example.com",
      api,
      client: { buster: version, timestamp: start },
    });
  });

  it.each([
    ["there is no cached member", null, "ana@example.com"],
    ["the cached member is someone else", "ben@example.com", "ana@example.com"],
    ["signed out", "ana@example.com", null],
  ])("nothing is written when %s", async (_, cached, session) => {
    const t = setUp({ email: session });
    if (cached) t.queryClient.setQueryData(["me"], me(cached));
    t.queryClient.setQueryData(["faqs"], []);
    await t.cache.flush();
    expect(t.storage.items.size).toBe(0);
  });

  it("a member whose e-mail differs only in letter case is written and read back", async () => {
    const t = setUp({ email: "Ana@Example.COM" });
    t.queryClient.setQueryData(["me"], me("ana@EXAMPLE.com"));
    t.queryClient.setQueryData(["messages", 4], conversation(3));
    await t.cache.flush();
    expect(t.stored().owner).toBe("ana@example.com");

    const next = createQueryClient();
    const again = createOfflineCache({
      queryClient: next,
      storage: () => t.storage,
      owner: () => "ANA@example.com",
      apiBase: api,
      appVersion: version,
    });
    await expect(again.restore()).resolves.toEqual({ outcome: "restored" });
    expect(next.getQueryData(["messages", 4])).toEqual(conversation(3));
  });
});

describe("when it is written", () => {
  it("at most once every two seconds, always with the newest cache", async () => {
    const t = setUp();
    const stop = t.cache.persist();
    t.queryClient.setQueryData(["me"], me("ana@example.com"));
    t.queryClient.setQueryData(["faqs"], ["first"]);
    await vi.advanceTimersByTimeAsync(1999);
    expect(t.storage.items.size).toBe(0);
    t.queryClient.setQueryData(["faqs"], ["second"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.stored().client.clientState.queries[1].state.data).toEqual(["second"]);

    t.queryClient.setQueryData(["faqs"], ["third"]);
    await vi.advanceTimersByTimeAsync(1999);
    expect(t.stored().client.clientState.queries[1].state.data).toEqual(["second"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.stored().client.clientState.queries[1].state.data).toEqual(["third"]);

    stop();
    t.queryClient.setQueryData(["faqs"], ["fourth"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.stored().client.clientState.queries[1].state.data).toEqual(["third"]);
  });

  it("sign-out empties the cache and deletes the copy, also a save still pending", async () => {
    const t = setUp();
    localStorage.clear();
    const session = createSessionStore(webStorage(), null);
    session.signIn("token", "ana@example.com");
    t.signAs("ana@example.com");
    installSignOutCleanup(session, () =>
      memberDataSteps({
        lastSync: { clear: () => {} },
        clearQueryCache: () => t.queryClient.clear(),
        forgetSavedCache: () => t.cache.discard(),
      }),
    );
    t.cache.persist();
    t.queryClient.setQueryData(["me"], me("ana@example.com"));
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.stored()).toBeDefined();

    t.queryClient.setQueryData(["faqs"], ["pending"]);
    session.clear();
    t.signAs(sessionOwner(session.get()));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.storage.items.size).toBe(0);
    expect(t.queryClient.getQueryCache().getAll()).toEqual([]);
  });
});

describe("fitting it in", () => {
  // 12 conversations of 150 messages of about 1,000 characters: over the 1,500,000 budget.
  function bigCache(t: Setup) {
    t.queryClient.setQueryData(["me"], me("ana@example.com"));
    for (let g = 1; g <= 12; g++)
      t.queryClient.setQueryData(
        ["messages", g],
        conversation(150, (id) => `${g}:${id} `.padEnd(1000, "x")),
      );
  }

  const saved = (t: Setup) => {
    const conversations = t
      .stored()
      .client.clientState.queries.filter((q: { queryKey: unknown[] }) => q.queryKey[0] === "messages");
    return conversations.length;
  };

  it("over the size budget, the next smaller scale is written", async () => {
    const t = setUp();
    bigCache(t);
    await t.cache.flush();
    expect(saved(t)).toBe(6);
    expect(t.storage.items.get("qm.cache")?.length).toBeLessThanOrEqual(1_500_000);
  });

  it("a copy storage refuses is tried again smaller", async () => {
    const t = setUp({ limit: 200_000 });
    bigCache(t);
    await t.cache.flush();
    expect(saved(t)).toBe(1);
  });

  it("a copy that never fits leaves the older one in place", async () => {
    const t = setUp();
    t.queryClient.setQueryData(["me"], me("ana@example.com"));
    await t.cache.flush();
    const older = t.storage.items.get("qm.cache");
    t.storage.limit = 100;
    t.queryClient.setQueryData(["faqs"], ["newer"]);
    await t.cache.flush();
    expect(t.storage.items.get("qm.cache")).toBe(older);
  });
});

interface Stored {
  owner?: string;
  api?: string;
  pad?: string;
  client?: { timestamp: number; buster: string; clientState: { queries: SavedQuery[] } };
}
interface SavedQuery {
  queryKey: unknown[];
  queryHash?: string;
  state: Record<string, unknown>;
}

describe("reading it back", () => {
  /** A copy as the running client writes it, then changed as a case needs. */
  async function storedCopy(change: (value: Stored) => void = () => {}) {
    const t = setUp();
    t.queryClient.setQueryData(["me"], me("ana@example.com"));
    t.queryClient.setQueryData(["groups", ""], [{ id: 4, name: "Travel desk" }]);
    t.queryClient.setQueryData(["messages", 4], conversation(2));
    await t.cache.flush();
    const value = t.stored();
    change(value);
    return JSON.stringify(value);
  }

  async function restoreFrom(text: string | null, email = "ana@example.com") {
    const t = setUp({ email });
    if (text !== null) t.storage.items.set("qm.cache", text);
    const result = await t.cache.restore();
    return { ...t, result };
  }

  it("restores every saved entry and marks all of them for refetching", async () => {
    const t = await restoreFrom(await storedCopy());
    expect(t.result).toEqual({ outcome: "restored" });
    expect(keysOf(t.queryClient)).toEqual(['["groups",""]', '["me"]', '["messages",4]']);
    expect(t.queryClient.getQueryData(["messages", 4])).toEqual(conversation(2));
    expect(
      t.queryClient
        .getQueryCache()
        .getAll()
        .every((q) => q.state.isInvalidated),
    ).toBe(true);
    // Restored data keeps its own age.
    expect(t.queryClient.getQueryState(["me"])?.dataUpdatedAt).toBe(start);
    expect(t.storage.items.has("qm.cache")).toBe(true);
  });

  it("with nothing stored, starts empty", async () => {
    const t = await restoreFrom(null);
    expect(t.result).toEqual({ outcome: "nothing stored" });
  });

  const week = 7 * day;
  it.each<[string, () => Promise<string>, string, { outcome: string; reason?: string }]>([
    [
      "of another member",
      () =>
        storedCopy((v) => {
          v.owner = "ben@example.com";
        }),
      "ana@example.com",
      { outcome: "failed", reason: anotherSession },
    ],
    [
      "of another service",
      () =>
        storedCopy((v) => {
          v.api = "https://other.test/";
        }),
      "ana@example.com",
      { outcome: "failed", reason: anotherSession },
    ],
    [
      "without a cache in it",
      () =>
        storedCopy((v) => {
          delete v.client;
        }),
      "ana@example.com",
      { outcome: "failed", reason: anotherSession },
    ],
    ["while signed out", () => storedCopy(), "", { outcome: "failed", reason: anotherSession }],
    [
      "older than seven days",
      () =>
        storedCopy((v) => {
          if (v.client) v.client.timestamp = start - week - 1;
        }),
      "ana@example.com",
      { outcome: "discarded" },
    ],
    [
      "of another version",
      () =>
        storedCopy((v) => {
          if (v.client) v.client.buster = "0.5.0";
        }),
      "ana@example.com",
      { outcome: "discarded" },
    ],
    ["that is not JSON", async () => "{not json", "ana@example.com", { outcome: "failed" }],
    ["nested without end", async () => "[".repeat(200_000), "ana@example.com", { outcome: "failed" }],
    [
      "over the size budget",
      () =>
        storedCopy((v) => {
          v.pad = "x".repeat(1_500_000);
        }),
      "ana@example.com",
      { outcome: "failed" },
    ],
  ])("a copy %s is not restored and is deleted", async (_, text, email, expected) => {
    const t = await restoreFrom(await text(), email || (null as never));
    expect(t.result).toMatchObject(expected);
    expect(t.storage.items.has("qm.cache")).toBe(false);
    expect(t.queryClient.getQueryCache().getAll()).toEqual([]);
  });

  it("a copy exactly seven days old is still restored", async () => {
    const t = await restoreFrom(
      await storedCopy((v) => {
        if (v.client) v.client.timestamp = start - week;
      }),
    );
    expect(t.result).toEqual({ outcome: "restored" });
  });

  it("entries that could never have been saved are left out, the rest restored", async () => {
    const text = await storedCopy((v) => {
      const queries = v.client?.clientState.queries ?? [];
      const messages = queries.find((q) => q.queryKey[0] === "messages") as SavedQuery;
      queries.push(
        { ...messages, queryKey: ["post", 3] },
        { ...messages, queryKey: ["notifications", "all"], state: { dataUpdatedAt: 5 } },
        { ...messages, queryKey: ["messages", { nested: [1] }] },
        { ...messages, queryKey: ["me"], state: { data: { user: null }, dataUpdatedAt: 1 } },
        { queryKey: ["faqs"], state: { dataUpdatedAt: "yesterday", data: [] } },
        { queryKey: ["categories"], queryHash: '["me"]', state: { dataUpdatedAt: 5, data: ["travel"] } },
      );
    });
    const t = await restoreFrom(text);
    expect(keysOf(t.queryClient)).toEqual(['["categories"]', '["groups",""]', '["me"]', '["messages",4]']);
    expect(t.queryClient.getQueryData(["me"])).toEqual(me("ana@example.com"));
    expect(t.queryClient.getQueryData(["categories"])).toEqual(["travel"]);
  });

  it("any stored text is read without error: it is restored as saved entries or deleted", async () => {
    const valid = JSON.parse(await storedCopy());
    const paths: (string | number)[][] = [];
    const walk = (node: unknown, path: (string | number)[]) => {
      paths.push(path);
      if (typeof node === "object" && node !== null)
        for (const [k, v] of Object.entries(node)) walk(v, [...path, Array.isArray(node) ? Number(k) : k]);
    };
    walk(valid, []);
    const replaced = fc.tuple(fc.nat(paths.length - 1), fc.jsonValue({ maxDepth: 4 })).map(([i, value]) => {
      const copy = structuredClone(valid);
      const path = paths[i];
      if (path.length === 0) return JSON.stringify(value);
      let node = copy;
      for (const step of path.slice(0, -1)) node = node[step];
      node[path[path.length - 1]] = value;
      return JSON.stringify(copy);
    });
    const text = fc.oneof(replaced, fc.string(), fc.json());
    await fc.assert(
      fc.asyncProperty(text, async (stored) => {
        const t = await restoreFrom(stored);
        const queries = t.queryClient.getQueryCache().getAll();
        if (t.result.outcome === "restored") {
          expect(t.storage.items.get("qm.cache")).toBe(stored);
          for (const q of queries) {
            expect(snapshotKeeps(q.queryKey)).toBe(true);
            expect(q.state).toMatchObject({ status: "success", isInvalidated: true, fetchStatus: "idle" });
          }
        } else {
          expect(t.storage.items.has("qm.cache")).toBe(false);
          expect(queries).toEqual([]);
        }
      }),
      { numRuns: 300, seed: 20250310 },
    );
  });

  it("depth is measured outside strings only", () => {
    expect(nestsDeeperThan('{"a":"[[[[[[[[[[[[[[[[[[[[[[["}', 2)).toBe(false);
    expect(nestsDeeperThan('{"a":"\\"[[["}', 1)).toBe(false);
    expect(nestsDeeperThan('[[{"a":[1]}]]', 3)).toBe(true);
    expect(nestsDeeperThan('[[{"a":[1]}]]', 4)).toBe(false);
  });

  it("restored data a screen then watches is refetched at once, however fresh it looked", async () => {
    const t = await restoreFrom(await storedCopy());
    const queryFn = vi.fn(async () => me("ana@example.com"));
    const observer = new QueryObserver(t.queryClient, { queryKey: ["me"], queryFn, staleTime: 60_000 });
    const stop = observer.subscribe(() => {});
    expect(observer.getCurrentResult().data).toEqual(me("ana@example.com"));
    await vi.advanceTimersByTimeAsync(0);
    expect(queryFn).toHaveBeenCalledOnce();
    stop();
  });
});
