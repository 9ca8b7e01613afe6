import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { serviceConfigFrom } from "../../foundation/api/config";
import { ApiError } from "../../foundation/api/errors";
import { createApiClient } from "../../foundation/api/request";
import { createSessionStore } from "../../foundation/session/sessionStore";
import type { TextStorage } from "../../foundation/session/storage";
import { globalTimers } from "../timers";
import { createBlockedSet } from "./blockedSet";
import { createGate } from "./gate";
import { listBlocks } from "./listBlocks";

type Answer = { status: number; body: string };

function memoryStorage(): TextStorage {
  const items = new Map<string, string>();
  return {
    read: (key) => items.get(key) ?? null,
    write: (key, value) => void items.set(key, value),
    remove: (key) => void items.delete(key),
    removePrefixed: () => {},
  };
}

const ok = (body: unknown): Answer => ({ status: 200, body: JSON.stringify(body) });
const failing: Answer = { status: 500, body: JSON.stringify({ message: "Server Error" }) };

/** The service's pages of 30 for a member with these blocked ids. */
function pagesOf(ids: readonly number[]) {
  return (page: number): Answer => {
    const last = Math.max(1, Math.ceil(ids.length / 30));
    const data = ids.slice((page - 1) * 30, page * 30).map((id, i) => ({
      id: 1000 + i,
      blocked_user_id: id,
      blocked: { id, name: `Member ${id}` },
      created_at: "2025-02-01T10:00:00Z",
    }));
    return ok({ data, current_page: page, last_page: last, per_page: 30, total: ids.length });
  };
}

const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

/** A flush of pending promise callbacks; the fake service answers without timers. */
async function settle() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

function harness() {
  const session = createSessionStore(memoryStorage(), null);
  session.signIn("tok-ana", "ana@example.com");
  const requests: URL[] = [];
  // Pages answered as they are asked for; a test may hold one back with `hold`.
  let answer: (page: number, url: URL) => Answer | Promise<Answer> = pagesOf([]);
  const { api } = createApiClient({
    config: serviceConfigFrom({ VITE_API_BASE: "https://club.example.com/" }, "0.5.1"),
    fetch: async (url) => {
      const parsed = new URL(url);
      requests.push(parsed);
      const { status, body } = await answer(Number(parsed.searchParams.get("page")), parsed);
      return new Response(body, { status, headers: { "Content-Type": "application/json" } });
    },
    session,
    lastSync: { touch() {} },
    platform: "desktop",
  });
  const set = createBlockedSet({ session, list: (page) => listBlocks(page, api), timers: globalTimers });
  const events: string[] = [];
  const event = (name: string) => set.runWhenReady(() => events.push(name));
  return {
    session,
    requests,
    api,
    set,
    events,
    event,
    pages: () => requests.map((u) => Number(u.searchParams.get("page"))),
    answerWith(next: typeof answer) {
      answer = next;
    },
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

describe("reading a page of blocks", () => {
  const read = async (answer: Answer) => {
    const h = harness();
    h.answerWith(() => answer);
    return listBlocks(2, h.api).then(
      (page) => ({ page, url: h.requests[0] }),
      (error: unknown) => ({ error, url: h.requests[0] }),
    );
  };

  it("asks for 30 a page and reads the envelope from the top of the body", async () => {
    const result = await read(ok({ data: [{ blocked_user_id: 5 }], current_page: 2, last_page: 3 }));
    expect(result.url.pathname + result.url.search).toBe("/api/moderation/blocks?page=2&per_page=30");
    expect(result).toMatchObject({ page: { data: [{ blocked_user_id: 5 }], current_page: 2, last_page: 3 } });
  });

  it.each<[string, unknown, number[], number]>([
    [
      "rows without a usable id are dropped",
      {
        data: [
          { blocked_user_id: 5 },
          { blocked_user_id: "6" },
          { blocked_user_id: null },
          { blocked_user_id: -1 },
          { blocked_user_id: 0 },
          { blocked_user_id: 1.5 },
          { blocked_user_id: "abc" },
          { blocked_user_id: 2 ** 60 },
          { blocked: { id: 9 } },
          "9",
          null,
          [9],
          { blocked_user_id: 8, blocked: null, reason: 42 },
        ],
        current_page: 2,
        last_page: 4,
      },
      [5, 6, 8],
      4,
    ],
    ["page numbers missing: this page is the last", { data: [{ blocked_user_id: 1 }] }, [1], 2],
    ["page numbers unreadable", { data: [], current_page: "two", last_page: { n: 3 } }, [], 2],
    ["page numbers as text", { data: [], current_page: "2", last_page: "7" }, [], 7],
    ["last page missing, current given", { data: [], current_page: 5 }, [], 5],
  ])("%s", async (_name, body, ids, lastPage) => {
    const result = await read(ok(body));
    expect("page" in result && result.page.data.map((r) => r.blocked_user_id)).toEqual(ids);
    expect("page" in result && result.page.last_page).toBe(lastPage);
  });

  it.each<[string, string]>([
    [
      "the envelope inside data, as other lists send it",
      JSON.stringify({ data: { data: [], last_page: 1 } }),
    ],
    ["data not a list", JSON.stringify({ data: "none", last_page: 1 })],
    ["no data at all", JSON.stringify({ current_page: 1, last_page: 1 })],
    ["a list as the body", JSON.stringify([{ blocked_user_id: 1 }])],
    ["JSON null", "null"],
    ["not JSON", "<html>Bad gateway</html>"],
    ["empty", ""],
  ])("fails the page for %s", async (_name, body) => {
    const result = await read({ status: 200, body });
    expect("error" in result && result.error).toBeInstanceOf(ApiError);
  });

  it("either reads positive whole ids or fails as a service error, for any body", async () => {
    const h = harness();
    const bodies = fc.oneof(
      fc.jsonValue().map((v) => JSON.stringify(v)),
      fc
        .record(
          {
            data: fc.oneof(
              fc.array(fc.oneof(fc.record({ blocked_user_id: fc.jsonValue() }), fc.jsonValue())),
              fc.jsonValue(),
            ),
            current_page: fc.jsonValue(),
            last_page: fc.jsonValue(),
          },
          { requiredKeys: [] },
        )
        .map((v) => JSON.stringify(v)),
      fc.string(),
    );
    await fc.assert(
      fc.asyncProperty(bodies, async (body) => {
        h.answerWith(() => ({ status: 200, body }));
        try {
          const page = await listBlocks(1, h.api);
          for (const row of page.data)
            expect(Number.isSafeInteger(row.blocked_user_id) && row.blocked_user_id > 0).toBe(true);
          expect(typeof page.last_page).toBe("number");
        } catch (error) {
          expect(error).toBeInstanceOf(ApiError);
        }
      }),
      { seed: 4242, numRuns: 300 },
    );
  });
});

describe("the blocked-member set", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("reads 65 blocks in three pages of 30, then runs the events that waited, in order", async () => {
    const h = harness();
    const blocked = range(101, 65);
    h.answerWith(pagesOf(blocked));
    const heard: number[][] = [];
    h.set.onBlocksLoaded((set) => {
      heard.push([...set]);
      h.events.push("listener");
    });

    const reading = h.set.loadBlocks();
    h.event("first");
    h.event("second");
    expect(h.events).toEqual([]);
    await reading;

    expect(h.pages()).toEqual([1, 2, 3]);
    expect(h.events).toEqual(["first", "second", "listener"]);
    expect(heard).toEqual([blocked]);
    expect(blocked.every((id) => h.set.isBlocked(id))).toBe(true);
    expect([h.set.isBlocked(100), h.set.isBlocked(166), h.set.isBlocked(null)]).toEqual([
      false,
      false,
      false,
    ]);

    h.event("third");
    expect(h.events.at(-1)).toBe("third");
    await h.set.loadBlocks();
    expect(h.requests).toHaveLength(3);
  });

  it("reads once however often it is asked while reading", async () => {
    const h = harness();
    const held = deferred<void>();
    h.answerWith(async (page) => {
      await held.promise;
      return pagesOf([4])(page);
    });
    const first = h.set.loadBlocks();
    void h.set.loadBlocks();
    void h.set.loadBlocks();
    held.resolve();
    await first;
    expect(h.requests).toHaveLength(1);
    expect(h.set.isBlocked(4)).toBe(true);
  });

  it("never reads beyond page 1000, whatever the service claims", async () => {
    const h = harness();
    h.answerWith((page) => ok({ data: [{ blocked_user_id: page }], current_page: page, last_page: 5000 }));
    await h.set.loadBlocks();
    expect(h.requests).toHaveLength(1000);
    expect([h.set.isBlocked(1000), h.set.isBlocked(1001)]).toEqual([true, false]);
  });

  it("retries after 2 s, then 4 s, and lets events through from the third failure on", async () => {
    const h = harness();
    h.answerWith(() => failing);
    await h.set.loadBlocks();
    h.event("held");
    expect(h.requests).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(1999);
    expect(h.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(h.requests).toHaveLength(2);
    expect(h.events).toEqual([]);

    await vi.advanceTimersByTimeAsync(3999);
    expect(h.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(h.requests).toHaveLength(3);
    expect(h.events).toEqual(["held"]);
    h.event("flows");
    expect(h.events).toEqual(["held", "flows"]);

    // The retries go on in the background: 8 s, then a success that tells the listeners.
    const loaded = vi.fn();
    h.set.onBlocksLoaded(loaded);
    h.answerWith(pagesOf([31]));
    await vi.advanceTimersByTimeAsync(7999);
    expect(h.requests).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(h.requests).toHaveLength(4);
    expect(h.set.isBlocked(31)).toBe(true);
    expect(loaded).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("backs off no longer than a minute", async () => {
    const h = harness();
    h.answerWith(() => failing);
    await h.set.loadBlocks();
    const waits = [2, 4, 8, 16, 32, 60, 60].map((s) => s * 1000);
    for (const wait of waits) {
      const before = h.requests.length;
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(h.requests).toHaveLength(before);
      await vi.advanceTimersByTimeAsync(1);
      await settle();
      expect(h.requests).toHaveLength(before + 1);
    }
  });

  it("fails the whole reading when a later page fails, and keeps nothing of it", async () => {
    const h = harness();
    h.answerWith((page) => (page === 2 ? failing : pagesOf(range(1, 45))(page)));
    await h.set.loadBlocks();
    expect(h.set.isBlocked(1)).toBe(false);
    h.answerWith(pagesOf(range(1, 45)));
    await vi.advanceTimersByTimeAsync(2000);
    await settle();
    expect(h.set.isBlocked(45)).toBe(true);
  });

  it.each([
    ["signs out", (h: ReturnType<typeof harness>) => h.session.clear()],
    ["switches member", (h: ReturnType<typeof harness>) => h.session.signIn("tok-bo", "bo@example.com")],
    [
      "signs out and back in as the same member",
      (h: ReturnType<typeof harness>) => {
        h.session.clear();
        h.session.signIn("tok-ana-2", "ana@example.com");
      },
    ],
  ])("throws the reading away when the member %s meanwhile", async (_name, change) => {
    const h = harness();
    const held = deferred<void>();
    h.answerWith(async (page, url) => {
      if (url.searchParams.get("page") === "1" && h.requests.length === 1) await held.promise;
      return pagesOf([5, 6])(page);
    });
    const reading = h.set.loadBlocks();
    h.event("for the old member");
    change(h);
    held.resolve();
    await reading;

    expect(h.set.isBlocked(5)).toBe(false);
    h.event("before the new reading");
    expect(h.events).toEqual([]);

    h.answerWith(pagesOf([7]));
    await h.set.loadBlocks();
    const signedIn = h.session.get().token !== null;
    expect(h.set.isBlocked(7)).toBe(signedIn);
    expect(h.set.isBlocked(5)).toBe(false);
    expect(h.events).toEqual(signedIn ? ["before the new reading"] : []);
  });

  it("starts empty for the next member, with no retry of the last one's failures", async () => {
    const h = harness();
    h.answerWith(() => failing);
    await h.set.loadBlocks();
    h.set.setBlocked(9, true);
    h.session.signIn("tok-bo", "bo@example.com");
    expect(h.set.isBlocked(9)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("keeps what the member changes while the list is read", async () => {
    const h = harness();
    const held = deferred<void>();
    h.answerWith(async (page) => {
      await held.promise;
      return pagesOf([5, 6])(page);
    });
    const reading = h.set.loadBlocks();
    h.set.setBlocked(8, true);
    h.set.setBlocked(6, false);
    held.resolve();
    await reading;
    expect([5, 6, 8].map((id) => h.set.isBlocked(id))).toEqual([true, false, true]);

    h.set.setBlocked(5, false);
    h.set.setBlocked(6, true);
    expect([5, 6].map((id) => h.set.isBlocked(id))).toEqual([false, true]);
  });

  it("reads nothing while signed out", async () => {
    const h = harness();
    h.session.clear();
    await h.set.loadBlocks();
    expect(h.requests).toEqual([]);
  });

  it("tells every listener though one fails, and stops telling a removed one", async () => {
    const h = harness();
    h.answerWith(pagesOf([3]));
    const removed = vi.fn();
    const kept = vi.fn();
    h.set.onBlocksLoaded(() => {
      throw new Error("listener broke");
    });
    h.set.onBlocksLoaded(removed)();
    h.set.onBlocksLoaded(kept);
    await h.set.loadBlocks();
    expect(removed).not.toHaveBeenCalled();
    expect(kept).toHaveBeenCalledTimes(1);
  });
});

describe("the gate", () => {
  it("keeps the last 500 of 600 waiting handlers and runs them in order", () => {
    const gate = createGate();
    const ran: number[] = [];
    for (let i = 1; i <= 600; i++) gate.runWhenReady(() => ran.push(i));
    gate.open();
    expect(ran).toEqual(range(101, 500));
  });

  it("swallows a handler's error and goes on", () => {
    const gate = createGate();
    const ran: string[] = [];
    gate.runWhenReady(() => ran.push("a"));
    gate.runWhenReady(() => {
      throw new Error("bad payload");
    });
    gate.runWhenReady(() => ran.push("b"));
    gate.open();
    expect(() =>
      gate.runWhenReady(() => {
        throw new Error("bad payload");
      }),
    ).not.toThrow();
    expect(ran).toEqual(["a", "b"]);
  });

  it("drops what waits when closed, and holds what comes after", () => {
    const gate = createGate();
    const ran: string[] = [];
    gate.runWhenReady(() => ran.push("dropped"));
    gate.close();
    gate.runWhenReady(() => ran.push("kept"));
    gate.open();
    gate.open();
    expect(ran).toEqual(["kept"]);
  });

  it("runs a handler added while draining after those already waiting", () => {
    const gate = createGate();
    const ran: string[] = [];
    gate.runWhenReady(() => {
      ran.push("a");
      gate.runWhenReady(() => ran.push("late"));
    });
    gate.runWhenReady(() => ran.push("b"));
    gate.open();
    expect(ran).toEqual(["a", "b", "late"]);
  });

  it("stops draining when a handler closes the gate", () => {
    const gate = createGate();
    const ran: string[] = [];
    gate.runWhenReady(() => {
      ran.push("a");
      gate.close();
    });
    gate.runWhenReady(() => ran.push("b"));
    gate.open();
    gate.runWhenReady(() => ran.push("c"));
    expect(ran).toEqual(["a"]);
    expect(gate.isOpen()).toBe(false);
  });
});
