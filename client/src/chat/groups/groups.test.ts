import { describe, expect, it, vi } from "vitest";
import { conversationRows } from "./conversations";
import { createSubscribedRefresh, openGroupOf } from "./groupChannels";
import { unreadGroups, unreadTotal } from "./unread";

const groups = Array.from({ length: 12 }, (_, i) => ({
  id: i + 1,
  name: `Group ${i + 1}`,
  description: i === 4 ? "travel desk" : null,
  unread_count: i === 9 || i === 10 ? 2 : 0,
}));

describe("conversations in the palette", () => {
  it("empty query: eight groups, those with unread first, then the list's order", () => {
    expect(conversationRows("  ", groups).map((r) => r.href)).toEqual([
      "/chat/10",
      "/chat/11",
      "/chat/1",
      "/chat/2",
      "/chat/3",
      "/chat/4",
      "/chat/5",
      "/chat/6",
    ]);
  });

  it("shows the group's square picture, or its initials without one", () => {
    const [row] = conversationRows("travel", [{ ...groups[4], icon_url: "https://cdn.example/g5.png" }]);
    expect(row?.picture).toEqual({ src: "https://cdn.example/g5.png", name: "Group 5" });
    expect(conversationRows("group 2", groups)[0]?.picture).toEqual({ src: null, name: "Group 2" });
  });

  it("matches names and descriptions, ignoring case", () => {
    expect(conversationRows("TRAVEL", groups).map((r) => r.href)).toEqual(["/chat/5"]);
    expect(conversationRows("group 1", groups).map((r) => r.label)).toEqual([
      "Group 10",
      "Group 11",
      "Group 1",
      "Group 12",
    ]);
    expect(conversationRows("zzz", groups)).toEqual([]);
  });
});

describe("unread groups", () => {
  it("keeps the groups with unread messages in order, and adds them up", () => {
    const unread = unreadGroups(groups);
    expect(unread).toEqual([
      { id: 10, name: "Group 10", unread: 2 },
      { id: 11, name: "Group 11", unread: 2 },
    ]);
    expect(unreadTotal(unread)).toBe(4);
    expect(unreadTotal([])).toBe(0);
  });
});

describe("the open group", () => {
  it.each([
    ["/chat/12", 12],
    ["/chat", null],
    ["/chat/12/info", null],
    ["/chat/abc", null],
    ["/home", null],
  ])("%s → %s", (pathname, group) => {
    expect(openGroupOf(pathname)).toBe(group);
  });
});

describe("confirmed subscriptions", () => {
  it("reload the group lists once and each confirmed group's conversation, after the batch", async () => {
    vi.useFakeTimers();
    try {
      const invalidateQueries = vi.fn(async (_filter: unknown) => {});
      const bind = createSubscribedRefresh({ invalidateQueries });
      const confirm: Array<() => void> = [];
      for (const id of [3, 4, 5])
        bind({ bind: (_event: string, cb: () => void) => confirm.push(cb) } as never, id);
      for (const c of confirm) c();
      expect(invalidateQueries).not.toHaveBeenCalled();
      await vi.runAllTimersAsync();
      expect(invalidateQueries.mock.calls.map(([filter]) => filter)).toEqual([
        { queryKey: ["groups"] },
        { queryKey: ["messages", 3], exact: true },
        { queryKey: ["messages", 4], exact: true },
        { queryKey: ["messages", 5], exact: true },
      ]);
      confirm[1]?.();
      await vi.runAllTimersAsync();
      expect(invalidateQueries).toHaveBeenCalledTimes(6);
    } finally {
      vi.useRealTimers();
    }
  });
});
