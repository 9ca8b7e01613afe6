import { describe, expect, it } from "vitest";
import type { SnapshotEntry } from "../../foundation/api/persistTrim";
import { conversationTrim } from "./snapshotTrim";

const message = (id: number) => ({ id, content: `Message ${id}`, created_at: `2025-03-10T09:00:${id}Z` });
const ids = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => message(from + i));

interface Page {
  messages: { id: number }[];
  hasMoreBefore: boolean;
  hasMoreAfter: boolean;
  missingTarget?: boolean;
}

function entry(groupId: number, updatedAt: number, pages: Page[], pageParams?: object[]): SnapshotEntry {
  return {
    queryKey: ["messages", groupId],
    queryHash: JSON.stringify(["messages", groupId]),
    state: { data: { pages, pageParams: pageParams ?? pages.map(() => ({})) }, dataUpdatedAt: updatedAt },
  };
}

const latest = (groupId: number, updatedAt: number, count = 30) =>
  entry(groupId, updatedAt, [{ messages: ids(1, count), hasMoreBefore: false, hasMoreAfter: false }]);

const trim = (entries: SnapshotEntry[], scale = 1) => conversationTrim.trim?.(entries, scale) ?? [];
const groupsOf = (entries: SnapshotEntry[]) => entries.map((e) => e.queryKey[1]);
const pageOf = (e: SnapshotEntry) => (e.state.data as { pages: Page[] }).pages[0];

describe("conversations in the saved copy", () => {
  it("of 20, the 12 most recently updated are kept", () => {
    const all = Array.from({ length: 20 }, (_, i) => latest(i + 1, 1000 + ((i * 7) % 20)));
    const kept = trim(all);
    expect(kept).toHaveLength(12);
    const newest = [...all].sort((a, b) => b.state.dataUpdatedAt - a.state.dataUpdatedAt).slice(0, 12);
    expect(groupsOf(kept).sort()).toEqual(groupsOf(newest).sort());
  });

  it("one scrolled back among the 12 most recent is left out, not replaced by a 13th", () => {
    const all = Array.from({ length: 20 }, (_, i) => latest(i + 1, 1000 + i));
    // Group 15 is among the newest twelve (9..20) but does not reach its newest page.
    all[14] = entry(15, 1014, [{ messages: ids(1, 50), hasMoreBefore: true, hasMoreAfter: true }]);
    const kept = trim(all);
    expect(groupsOf(kept).sort((a, b) => Number(a) - Number(b))).toEqual([
      9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20,
    ]);
  });

  it.each([
    [1, 12, 150],
    [0.5, 6, 75],
    [0.25, 3, 37],
    [0.125, 1, 20],
  ])("at scale %s: %i conversations of at most %i messages", (scale, count, messages) => {
    const all = Array.from({ length: 14 }, (_, i) => latest(i + 1, 1000 + i, 200));
    const kept = trim(all, scale);
    expect(kept).toHaveLength(count);
    for (const e of kept) {
      const page = pageOf(e);
      expect(page.messages).toHaveLength(messages);
      expect(page.messages.at(-1)?.id).toBe(200);
    }
  });

  it("several pages become one newest page, loaded as the newest page is", () => {
    const pages: Page[] = [
      { messages: ids(101, 150), hasMoreBefore: true, hasMoreAfter: true },
      { messages: ids(151, 200), hasMoreBefore: true, hasMoreAfter: true, missingTarget: true },
      { messages: ids(201, 230), hasMoreBefore: true, hasMoreAfter: false },
    ];
    const original = entry(4, 1, pages, [{ around: 160 }, { after: 200 }, { after: 200 }]);
    const before = structuredClone(original);
    const [kept] = trim([original], 0.5);
    expect(kept.state.data).toEqual({
      pages: [{ messages: ids(156, 230), hasMoreBefore: true, hasMoreAfter: false }],
      pageParams: [{}],
    });
    // The live cache shares these objects: they stay as they were.
    expect(original).toEqual(before);
  });

  it.each([
    ["nothing was cut and nothing is older", false, 30, false],
    ["nothing was cut but older messages exist", true, 30, true],
    ["messages were cut", false, 160, true],
  ])("older messages are announced when %s", (_, olderExist, count, announced) => {
    const [kept] = trim([
      entry(4, 1, [{ messages: ids(1, count), hasMoreBefore: olderExist, hasMoreAfter: false }]),
    ]);
    expect(pageOf(kept).hasMoreBefore).toBe(announced);
  });

  it("an entry without pages, or not shaped as a conversation, is left out", () => {
    const odd: SnapshotEntry = {
      queryKey: ["messages", 9],
      queryHash: "9",
      state: { data: 42, dataUpdatedAt: 9 },
    };
    expect(trim([entry(4, 5, []), odd, latest(5, 1)]).map((e) => e.queryKey[1])).toEqual([5]);
  });

  it.each([
    [
      { pages: [{ messages: [{ id: 1 }], hasMoreBefore: false, hasMoreAfter: false }], pageParams: [{}] },
      true,
    ],
    [{ pages: [], pageParams: [] }, false],
    [
      { pages: [{ messages: [{ id: 1 }], hasMoreBefore: false, hasMoreAfter: false }], pageParams: [] },
      false,
    ],
    [
      { pages: [{ messages: [{ id: "1" }], hasMoreBefore: false, hasMoreAfter: false }], pageParams: [{}] },
      false,
    ],
    [{ pages: [{ messages: [null], hasMoreBefore: false, hasMoreAfter: false }], pageParams: [{}] }, false],
    [{ pages: [{ messages: {}, hasMoreBefore: false, hasMoreAfter: false }], pageParams: [{}] }, false],
    [{ pages: [{ messages: [], hasMoreBefore: "no", hasMoreAfter: false }], pageParams: [{}] }, false],
    [[1, 2], false],
    [null, false],
  ])("read back, %j is accepted: %s", (data, accepted) => {
    expect(conversationTrim.accepts?.(data)).toBe(accepted);
  });
});
