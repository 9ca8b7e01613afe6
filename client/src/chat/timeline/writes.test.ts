import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import type { ChatMessage } from "../model/records";
import { conversation, group, groupsData, message, page } from "../testing/chatFixtures";
import { type ConversationData, flattenConversation, isAtLatest } from "./pages";
import { createTimelineWrites, tombstone } from "./writes";

function setup(data?: ConversationData) {
  const client = createQueryClient();
  const writes = createTimelineWrites(client);
  if (data) client.setQueryData(queryKeys.messages(4), data);
  const held = () => client.getQueryData<ConversationData>(queryKeys.messages(4));
  return { client, writes, held };
}

describe("inserting a message", () => {
  it.each([
    ["no entry", undefined, 9, "uncached"],
    ["an entry without pages", conversation(), 9, "uncached"],
    ["a message already held", conversation(page([1, 2]), page([3])), 2, "duplicate"],
    [
      "a conversation that stops short of the newest page",
      conversation(page([1, 2], { hasMoreAfter: true })),
      9,
      "detached",
    ],
  ])("into %s: %s, nothing written", (_, data, id, result) => {
    const { writes, held } = setup(data);
    const before = held();
    expect(writes.insertMessage(4, message(id))).toBe(result);
    expect(held()).toBe(before);
  });

  it("appends to the last page; the other pages keep their identity; twice is a duplicate", () => {
    const { writes, held } = setup(conversation(page([1, 2]), page([3, 4])));
    const [first] = held()?.pages ?? [];
    expect(writes.insertMessage(4, message(5))).toBe("added");
    expect(held()?.pages[0]).toBe(first);
    expect(held()?.pages.map((p) => p.messages.map((m) => m.id))).toEqual([
      [1, 2],
      [3, 4, 5],
    ]);
    expect(writes.insertMessage(4, message(5))).toBe("duplicate");
    expect(writes.findMessage(4, 5)?.id).toBe(5);
  });

  it("sees messages that arrived by a refetch, not only by earlier writes", () => {
    const { client, writes } = setup(conversation(page([1])));
    writes.insertMessage(4, message(2));
    client.setQueryData(queryKeys.messages(4), conversation(page([1, 2, 3])));
    expect(writes.insertMessage(4, message(3))).toBe("duplicate");
    expect(writes.insertMessage(4, message(4))).toBe("added");
  });
});

describe("flattening and position", () => {
  it("keeps one copy per id, the later page's, in sending order then id", () => {
    const older = message(10, { content: "old" });
    const newer = message(10, { content: "new" });
    const data = conversation(
      {
        messages: [message(12), older, message(11, { created_at: null })],
        hasMoreBefore: false,
        hasMoreAfter: false,
      },
      {
        messages: [newer, message(9, { created_at: message(12).created_at })],
        hasMoreBefore: false,
        hasMoreAfter: false,
      },
    );
    expect(flattenConversation(data).map((m) => `${m.id}:${m.content}`)).toEqual([
      "11:m11",
      "10:new",
      "9:m9",
      "12:m12",
    ]);
    expect(flattenConversation(undefined)).toEqual([]);
  });

  // What flattening means, written the plain way: every id once, the later page's copy, sorted.
  const byDefinition = (data: ConversationData): ChatMessage[] => {
    const byId = new Map<number, ChatMessage>();
    for (const p of data.pages) for (const m of p.messages) byId.set(m.id, m);
    const at = (m: ChatMessage) => m.created_at ?? "";
    return [...byId.values()].sort((a, b) => (at(a) < at(b) ? -1 : at(a) > at(b) ? 1 : a.id - b.id));
  };
  const times = [
    null,
    "2026-03-01T09:00:00.000000Z",
    "2026-03-01T09:00:00.000000Z",
    "2026-03-01T09:05:00.000000Z",
  ];
  const pagesOf = (messages: ChatMessage[], cuts: number[]) => {
    const bounds = [...new Set(cuts.map((c) => c % (messages.length + 1)))].sort((a, b) => a - b);
    const pieces = [0, ...bounds, messages.length].flatMap((from, i, all) =>
      i + 1 < all.length ? [messages.slice(from, all[i + 1])] : [],
    );
    return conversation(...pieces.map((ms) => ({ messages: ms, hasMoreBefore: false, hasMoreAfter: false })));
  };

  it("gives what the definition gives, for pages in order and for pages that overlap or disagree", () => {
    const anyMessage = fc
      .record({ id: fc.integer({ min: 1, max: 12 }), at: fc.constantFrom(...times), text: fc.string() })
      .map(({ id, at, text }) => message(id, { created_at: at, content: text }));
    // As pages loaded by cursor come: ids rising, times never falling.
    const inOrder = fc
      .uniqueArray(fc.integer({ min: 1, max: 400 }), { maxLength: 40 })
      .map((ids) => ids.sort((a, b) => a - b).map((id) => message(id)));
    const cuts = fc.array(fc.nat(), { maxLength: 4 });
    fc.assert(
      fc.property(fc.oneof(fc.array(anyMessage, { maxLength: 16 }), inOrder), cuts, (messages, at) => {
        const data = pagesOf(messages, at);
        expect(flattenConversation(data)).toEqual(byDefinition(data));
      }),
      { numRuns: 1000 },
    );
  });

  it.each([
    [undefined, false],
    [conversation(), false],
    [conversation(page([1]), page([2], { hasMoreAfter: true })), false],
    [conversation(page([1], { hasMoreAfter: true }), page([2])), true],
  ])("at the latest page: %#", (data, yes) => {
    expect(isAtLatest(data)).toBe(yes);
  });
});

describe("changing held messages", () => {
  it("mapMessages rewrites only what changed, and nothing when nothing did", () => {
    const { writes, held } = setup(conversation(page([1, 2]), page([3, 4])));
    const before = held();
    writes.mapMessages(4, (m) => m);
    expect(held()).toBe(before);
    writes.mapMessages(4, (m) => (m.id === 4 ? { ...m, content: "x" } : m));
    expect(held()?.pages[0]).toBe(before?.pages[0]);
    expect(held()?.pages[1]?.messages[0]).toBe(before?.pages[1]?.messages[0]);
    expect(writes.findMessage(4, 4)?.content).toBe("x");
  });

  it("updateMessage reaches the conversation, every group list showing it and the single group", () => {
    const { client, writes } = setup(conversation(page([1, 2])));
    const latest = message(2);
    client.setQueryData(queryKeys.groups(""), groupsData([group(3), group(4, { latest_message: latest })]));
    client.setQueryData(queryKeys.groups("gr"), groupsData([group(4, { latest_message: latest })]));
    client.setQueryData(queryKeys.groups("x"), groupsData([group(4, { latest_message: message(1) })]));
    client.setQueryData(queryKeys.group(4), group(4, { latest_message: latest }));
    const untouched = client.getQueryData(queryKeys.groups("x"));
    writes.updateMessage(4, 2, (m) => ({ ...m, content: "edited" }));
    expect(writes.findMessage(4, 2)?.content).toBe("edited");
    for (const search of ["", "gr"]) {
      const data = client.getQueryData<ReturnType<typeof groupsData>>(queryKeys.groups(search));
      expect(data?.pages.flatMap((p) => p.data).find((g) => g.id === 4)?.latest_message?.content).toBe(
        "edited",
      );
    }
    expect(client.getQueryData(queryKeys.groups("x"))).toBe(untouched);
    expect(client.getQueryData<ReturnType<typeof group>>(queryKeys.group(4))?.latest_message?.content).toBe(
      "edited",
    );
  });

  it("a server copy keeps the read state the cache knows", () => {
    const { writes } = setup(conversation(page([])));
    writes.insertMessage(4, message(5, { is_read: true, read_at: "2025-02-01T00:00:00Z" }));
    writes.mergeServerCopy(4, message(5, { content: "server", is_read: null, read_at: null }));
    expect(writes.findMessage(4, 5)).toMatchObject({
      content: "server",
      is_read: true,
      read_at: "2025-02-01T00:00:00Z",
    });
    writes.insertMessage(4, message(6));
    writes.mergeServerCopy(4, message(6, { is_read: false, read_at: "t" }));
    expect(writes.findMessage(4, 6)).toMatchObject({ is_read: false, read_at: "t" });
  });

  it("a deletion tombstones the message, stops its playback and marks the quotes of it", () => {
    const quote = {
      id: 2,
      user: { id: 1, name: "Ana" },
      type: "image",
      content: "c",
      media_url: "m",
      thumbnail_url: "t",
    };
    const data = conversation(page([1]), {
      messages: [
        message(2, { media_url: "x", reactions: [{ emoji: "👍", count: 1, user_ids: [1] }], waveform: [1] }),
        message(3, { reply_to: quote }),
        message(4, { reply_to: { ...quote, id: 1 } }),
      ],
      hasMoreBefore: false,
      hasMoreAfter: false,
    });
    const { writes, held } = setup(data);
    const stop = vi.fn();
    writes.setPlaybackStopper(stop);
    writes.applyDeletion(4, 2);
    expect(stop).toHaveBeenCalledWith(2);
    expect(writes.findMessage(4, 2)).toEqual(tombstone(message(2)));
    expect(writes.findMessage(4, 3)?.reply_to).toEqual({
      id: 2,
      user: { id: 1, name: "Ana", has_crest_pass: false },
      type: "image",
      content: null,
      media_url: null,
      thumbnail_url: null,
      duration_ms: null,
      is_deleted: true,
    });
    expect(writes.findMessage(4, 4)?.reply_to?.content).toBe("c");
    expect(held()?.pages[0]).toBe(data.pages[0]);
  });

  it("updateGroup changes that group in every list", () => {
    const { client, writes } = setup();
    client.setQueryData(queryKeys.groups(""), groupsData([group(3)], [group(4)]));
    const first = client.getQueryData<ReturnType<typeof groupsData>>(queryKeys.groups(""))?.pages[0];
    writes.updateGroup(4, (g) => ({ ...g, unread_count: 5 }));
    const after = client.getQueryData<ReturnType<typeof groupsData>>(queryKeys.groups(""));
    expect(after?.pages[0]).toBe(first);
    expect(after?.pages[1]?.data[0]?.unread_count).toBe(5);
  });
});

describe("opening a conversation", () => {
  const latest = conversation(page([1, 2], { hasMoreBefore: true }));
  const back = conversation(page([1, 2], { hasMoreAfter: true }));
  it.each([
    ["a target it holds", back, 2, true],
    ["a target it does not hold", latest, 7, false],
    ["no target, at the latest page", latest, null, true],
    ["no target, scrolled far back", back, null, false],
  ])("with %s keeps the cache: %s", (_, data, target, kept) => {
    const { writes, held, client } = setup(data);
    writes.prepareOnOpen(4, target);
    expect(held() !== undefined).toBe(kept);
    expect(client.getQueryCache().find({ queryKey: queryKeys.messages(4) }) !== undefined).toBe(kept);
  });
});

describe("applying the blocked set", () => {
  it("removes blocked senders' messages and quotes of them, and refreshes lists that show them", () => {
    const data = conversation(page([1, 2]), {
      messages: [
        message(3, { user: { id: 8 } }),
        message(4, { reply_to: { id: 3, user: { id: 8 } } }),
        message(5, { user: null, user_id: 8 }),
      ],
      hasMoreBefore: false,
      hasMoreAfter: false,
    });
    const { client, writes, held } = setup(data);
    client.setQueryData(queryKeys.messages(5), conversation(page([1])));
    client.setQueryData(
      queryKeys.groups(""),
      groupsData([group(4, { latest_message: message(3, { user: { id: 8 } }) })]),
    );
    const other = client.getQueryData(queryKeys.messages(5));
    writes.applyBlockedSet(new Set([8]));
    expect(held()?.pages[0]).toBe(data.pages[0]);
    expect(held()?.pages[1]?.messages.map((m) => [m.id, m.reply_to])).toEqual([[4, null]]);
    expect(client.getQueryData(queryKeys.messages(5))).toBe(other);
    expect(client.getQueryState(queryKeys.groups(""))?.isInvalidated).toBe(true);
  });

  it("leaves everything alone for an empty set or nobody shown", () => {
    const { client, writes, held } = setup(conversation(page([1, 2])));
    client.setQueryData(queryKeys.groups(""), groupsData([group(4, { latest_message: message(2) })]));
    const before = held();
    writes.applyBlockedSet(new Set());
    writes.applyBlockedSet((id) => id === 99);
    expect(held()).toBe(before);
    expect(client.getQueryState(queryKeys.groups(""))?.isInvalidated).toBe(false);
  });
});
