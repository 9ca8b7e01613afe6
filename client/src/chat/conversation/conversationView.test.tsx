import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import { markGroupRead, markMessagesRead } from "../api/requests";
import { ChatMessage } from "../model/records";
import { createConfirmedEntries } from "../timeline/confirmed";
import { createOpenConversation } from "../timeline/openConversation";
import type { ConversationData } from "../timeline/pages";
import { groupsQuery } from "../timeline/queries";
import { createTimelineWrites } from "../timeline/writes";
import { ConversationView } from "./ConversationView";

const me = 7;
const groupId = 4;
const time = (id: number) => new Date(Date.UTC(2025, 0, 1) + id * 60_000).toISOString();

/** One message as the service records it. */
type Rec = Record<string, unknown> & { id: number };
function rec(id: number, from: number, more: Record<string, unknown> = {}): Rec {
  return {
    id,
    chat_group_id: groupId,
    user_id: from,
    user: { id: from, name: from === me ? "Demo Member" : `Member ${from}` },
    type: "text",
    content: `Message ${id}`,
    created_at: time(id),
    is_read: from === me,
    read_at: null,
    reactions: [],
    ...more,
  };
}

/**
 * The service for group 4 holding `records`, paged as it pages (50 at a time, before, after,
 * around); records every request as "METHOD path?query" and the read reports' ids.
 */
function serve(records: Rec[], unread: number) {
  const asked: string[] = [];
  const readIds: number[][] = [];
  const groupReads: number[] = [];
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const url = new URL(String(input));
    const method = init?.method ?? "GET";
    const q = url.searchParams;
    asked.push(
      `${method} ${url.pathname}?${[...q]
        .filter(([k]) => k.endsWith("_id"))
        .map(([k, v]) => `${k}=${v}`)
        .join("&")}`,
    );
    const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
    if (url.pathname.endsWith("/messages/read")) {
      readIds.push(JSON.parse(String(init?.body)).message_ids);
      return json({ success: true, data: null });
    }
    if (url.pathname.endsWith(`/chat-groups/${groupId}/read`)) {
      groupReads.push(Date.now());
      return json({ success: true, data: null });
    }
    if (url.pathname.endsWith("/chat-groups")) {
      const group = { id: groupId, name: "Travel desk", unread_count: unread };
      return json({ success: true, data: { data: [group], current_page: 1, last_page: 1 } });
    }
    const ids = records.map((r) => r.id);
    const limit = Number(q.get("limit") ?? 50);
    let from: number;
    let to: number | undefined;
    if (q.has("before_id")) {
      to = ids.indexOf(Number(q.get("before_id")));
      from = Math.max(0, to - limit);
    } else if (q.has("after_id")) from = ids.indexOf(Number(q.get("after_id"))) + 1;
    else if (q.has("around_id")) {
      const at = ids.indexOf(Number(q.get("around_id")));
      if (at < 0) return json({ success: false, message: "Not found" }, 404);
      from = Math.max(0, at - Math.floor(limit / 2));
    } else from = Math.max(0, records.length - limit);
    const data = records.slice(from, to ?? from + limit);
    const first = records.indexOf(data[0] as Rec);
    return json({
      data,
      meta: { has_more_before: first > 0, has_more_after: first + data.length < records.length },
    });
  });
  return { asked, readIds, groupReads };
}

/**
 * Rows and the scroll area get sizes jsdom does not give: every row 50 px high (at `rowTop` of
 * its id, else at the top) in a 500 px area that remembers where it was scrolled to.
 */
function giveLayout(rowTop: (id: number) => number = () => 0) {
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const row = this.id.startsWith("message-");
    const top = row ? rowTop(Number(this.id.slice(8))) : 0;
    const height = row ? 50 : 500;
    return { top, bottom: top + height, left: 0, right: 400, height, width: 400, x: 0, y: top } as DOMRect;
  });
  const scrolled = new WeakMap<Element, number>();
  vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(function (this: Element) {
    return scrolled.get(this) ?? 0;
  });
  vi.spyOn(Element.prototype, "scrollTop", "set").mockImplementation(function (this: Element, v: number) {
    scrolled.set(this, v);
  });
  vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
    return this.getAttribute("role") === "log" ? 500 : 0;
  });
}

/** Scroll geometry of the area, which jsdom does not lay out. */
function scrollTo(area: HTMLElement, top: number, height = 20_000, client = 500) {
  Object.defineProperty(area, "scrollHeight", { configurable: true, get: () => height });
  Object.defineProperty(area, "clientHeight", { configurable: true, get: () => client });
  let at = top;
  Object.defineProperty(area, "scrollTop", {
    configurable: true,
    get: () => at,
    set: (v: number) => {
      at = v;
    },
  });
  fireEvent.scroll(area);
}

let focused = true;

beforeEach(() => {
  focused = true;
  vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** A conversation held in the cache from earlier: these records in pages of 50, at the latest. */
function held(records: Rec[]): ConversationData {
  const parsed = records.map((r) => ChatMessage.parse(r));
  const pages = [];
  for (let i = 0; i < parsed.length; i += 50) {
    pages.push({
      messages: parsed.slice(i, i + 50),
      hasMoreBefore: records[0]?.id !== 1 || i > 0,
      hasMoreAfter: i + 50 < parsed.length,
    });
  }
  return { pages, pageParams: pages.map(() => ({})) };
}

interface Opened {
  client: QueryClient;
  writes: ReturnType<typeof createTimelineWrites>;
  marker: ReturnType<typeof createOpenConversation>;
  reopenAt: ReturnType<typeof vi.fn>;
}

/** Opens the view as the chat screen does, on a cache that fetches from the service above. */
async function open({
  targetId = null,
  cached,
}: {
  targetId?: number | null;
  cached?: ConversationData;
} = {}): Promise<Opened> {
  const client = createQueryClient();
  const confirmed = createConfirmedEntries(client.getQueryCache(), {
    get: () => ({ token: "t", email: "demo@quillmere.test" }) as never,
    subscribe: () => () => {},
  });
  const writes = createTimelineWrites(client);
  const marker = createOpenConversation();
  client.setQueryData(queryKeys.me(), {
    user: { id: me, name: "Demo Member", email: "demo@quillmere.test" },
    unread_count: 0,
  });
  if (cached) client.setQueryData(queryKeys.messages(groupId), cached);
  await client.fetchInfiniteQuery(groupsQuery(""));
  const reopenAt = vi.fn();
  render(
    <QueryClientProvider client={client}>
      <div style={{ height: 600 }}>
        <ConversationView
          groupId={groupId}
          targetId={targetId}
          reopenAt={reopenAt}
          deps={{
            prepareOnOpen: writes.prepareOnOpen,
            wasFetchedThisSession: confirmed.wasFetchedThisSession,
            marker,
            reading: { markMessagesRead, markGroupRead, updateGroup: writes.updateGroup },
          }}
        />
      </div>
    </QueryClientProvider>,
  );
  return { client, writes, marker, reopenAt };
}

const drawnIds = () =>
  [...document.querySelectorAll("[id^='message-']")].map((el) => Number(el.id.slice("message-".length)));
const area = () => screen.getByRole("log", { name: "Messages" });
/** The message right after the "New messages" divider. */
const afterDivider = () => {
  const next = document.getElementById("unread-divider")?.nextElementSibling;
  return next ? Number(next.id.slice("message-".length)) : null;
};

describe("the unread divider", () => {
  it.each([
    {
      what: "7 unread with only 3 from others on the first page: one older page, before the 7th newest",
      // 1..150 from others; of 151..200 only 160, 170 and 180 are
      records: Array.from({ length: 200 }, (_, i) =>
        rec(i + 1, i + 1 <= 150 || [160, 170, 180].includes(i + 1) ? 20 : me),
      ),
      unread: 7,
      divider: 147,
      olderLoads: 1,
    },
    {
      what: "six pages hold fewer from others than unread: before the oldest loaded from others",
      records: Array.from({ length: 400 }, (_, i) =>
        rec(i + 1, [100, 200, 360, 370, 380].includes(i + 1) ? 20 : me),
      ),
      unread: 7,
      divider: 200,
      olderLoads: 5,
    },
    {
      what: "nothing unread: no divider",
      records: Array.from({ length: 80 }, (_, i) => rec(i + 1, 20)),
      unread: 0,
      divider: null,
      olderLoads: 0,
    },
  ])("$what", async ({ records, unread, divider, olderLoads }) => {
    const service = serve(records, unread);
    await open();
    await waitFor(() => expect(drawnIds().length).toBeGreaterThan(0));
    await waitFor(() =>
      expect(service.asked.filter((a) => a.includes("before_id"))).toHaveLength(olderLoads),
    );
    await waitFor(() => expect(afterDivider()).toBe(divider));
    // the count grows no further once the snapshot is final
    await new Promise((r) => setTimeout(r, 50));
    expect(service.asked.filter((a) => a.includes("before_id"))).toHaveLength(olderLoads);
  });

  it("with nothing unread the view opens at the bottom and says so to the marker", async () => {
    serve(
      Array.from({ length: 80 }, (_, i) => rec(i + 1, 20)),
      0,
    );
    const { marker } = await open();
    await waitFor(() => expect(drawnIds().at(-1)).toBe(80));
    expect(marker.get()).toEqual({ groupId, atBottom: true });
    expect(screen.queryByRole("button", { name: /Jump to latest/ })).toBeNull();
  });
});

describe("opening at a message", () => {
  it("draws 10 messages above it, centres it, highlights it for 4 s, and reopens around a quoted message that is not loaded", async () => {
    giveLayout((id) => (id === 500 ? 2000 : 0));
    const all = Array.from({ length: 1000 }, (_, i) =>
      rec(
        i + 1,
        20,
        i + 1 === 510 ? { reply_to: { id: 3, user: { id: 20, name: "Member 20" }, content: "old" } } : {},
      ),
    );
    const service = serve(all, 0);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { reopenAt, marker } = await open({ targetId: 500, cached: held(all.slice(250)) });
    await waitFor(() =>
      expect(document.getElementById("message-500")?.className).toContain("qm-row-highlight"),
    );
    // the held conversation holds the target, so it is kept and shown as it is
    expect(service.asked.some((a) => a.includes("messages"))).toBe(false);
    expect(drawnIds()[0]).toBe(490);
    expect(drawnIds()).toHaveLength(300);
    // 2000 px down, less half the area without half the row
    expect(area().scrollTop).toBe(2000 - 225);
    expect(marker.get()).toEqual({ groupId, atBottom: false });

    // the flash starts again on the next frame once the row is placed
    await act(async () => vi.advanceTimersByTime(20));
    await act(async () => vi.advanceTimersByTime(3800));
    expect(document.getElementById("message-500")?.className).toContain("qm-row-highlight");
    await act(async () => vi.advanceTimersByTime(400));
    expect(document.getElementById("message-500")?.className).not.toContain("qm-row-highlight");

    fireEvent.click(screen.getByRole("button", { name: /Replying to Member 20: old. Show original/ }));
    expect(reopenAt).toHaveBeenCalledWith(3);
  });

  it("a target the service no longer has opens the latest with the notice", async () => {
    serve(
      Array.from({ length: 60 }, (_, i) => rec(i + 1, 20)),
      0,
    );
    await open({ targetId: 9999 });
    expect(
      await screen.findByText(
        "That message isn't available any more — it may have been deleted. Showing the latest instead.",
      ),
    ).toBeTruthy();
    await waitFor(() => expect(drawnIds().at(-1)).toBe(60));
  });
});

describe("long conversations", () => {
  it("scrolled all the way up through 4,000 messages never draws more than 300 rows", {
    timeout: 60_000,
  }, async () => {
    giveLayout();
    const all = Array.from({ length: 4000 }, (_, i) => rec(i + 1, i % 2 ? 20 : me));
    serve(all, 0);
    // Held from earlier: everything but the oldest page, which the service serves.
    await open({ cached: held(all.slice(50)) });
    await waitFor(() => expect(drawnIds().at(-1)).toBe(4000));

    let most = 0;
    for (let step = 0; step < 60 && !drawnIds().includes(1); step++) {
      scrollTo(area(), 0);
      await act(async () => {
        await new Promise((r) => setTimeout(r, 0));
      });
      most = Math.max(most, drawnIds().length);
      expect(drawnIds().length).toBeLessThanOrEqual(300);
    }
    expect(drawnIds()[0]).toBe(1);
    expect(most).toBe(300);
    expect(screen.getByText("Beginning of Travel desk")).toBeTruthy();
  });
});

describe("new arrivals", () => {
  it("while reading older messages, three from others count 3 and the member's own does not", async () => {
    serve(
      Array.from({ length: 100 }, (_, i) => rec(i + 1, 20)),
      0,
    );
    const { writes } = await open();
    await waitFor(() => expect(drawnIds().at(-1)).toBe(100));
    scrollTo(area(), 2000);

    const arrive = (id: number, from: number) =>
      act(async () => {
        writes.insertMessage(groupId, ChatMessage.parse(rec(id, from)));
        await new Promise((r) => setTimeout(r, 0));
      });
    await arrive(101, 20);
    await arrive(102, 21);
    await arrive(103, 20);
    expect(screen.getByRole("button", { name: "Jump to latest, 3 new messages" })).toBeTruthy();
    await arrive(104, me);
    expect(screen.getByRole("button", { name: "Jump to latest, 3 new messages" })).toBeTruthy();

    // back at the bottom the counter is cleared, and arrivals follow without counting
    scrollTo(area(), 19_500);
    await arrive(105, 20);
    expect(screen.queryByRole("button", { name: /new message/ })).toBeNull();
    expect(drawnIds().at(-1)).toBe(105);
  });
});

describe("reading", () => {
  it("reports nothing and leaves the group unread while the window is unfocused, even at the bottom", async () => {
    giveLayout();
    focused = false;
    const service = serve(
      Array.from({ length: 30 }, (_, i) => rec(i + 1, 20)),
      5,
    );
    const { client } = await open();
    await waitFor(() => expect(drawnIds().at(-1)).toBe(30));
    await new Promise((r) => setTimeout(r, 1500));
    expect(service.readIds).toEqual([]);
    expect(service.groupReads).toEqual([]);

    focused = true;
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await waitFor(() => expect(service.readIds.flat().sort((a, b) => a - b)).toEqual(drawnIds()), {
      timeout: 3000,
    });
    await waitFor(() => expect(service.groupReads).toHaveLength(1), { timeout: 3000 });
    const list = client.getQueryData<{ pages: { data: { unread_count: number }[] }[] }>(queryKeys.groups(""));
    expect(list?.pages[0]?.data[0]?.unread_count).toBe(0);
  });
});

describe("find in the conversation", () => {
  it("finds a voice note through its transcript and a member through the mention's name, never its digits", async () => {
    const user = userEvent.setup();
    serve(
      [
        rec(1, 20, { content: "Board pack is out" }),
        rec(2, 21, {
          type: "audio",
          content: null,
          media_url: "/v.mp4",
          transcript: "the BOARD meets at nine",
        }),
        rec(3, 20, { content: "@[4821:Ann Lee] can you book the room?" }),
        rec(4, 20, { content: "Thanks" }),
      ],
      0,
    );
    await open();
    await waitFor(() => expect(drawnIds()).toHaveLength(4));
    const find = new Event("qm:find", { cancelable: true });
    act(() => {
      window.dispatchEvent(find);
    });
    expect(find.defaultPrevented).toBe(true);
    const field = screen.getByRole("searchbox", { name: "Search messages" });
    expect(field.getAttribute("placeholder")).toBe("Search Travel desk");

    await user.type(field, "board");
    expect(screen.getByText("1 of 2")).toBeTruthy();
    expect(document.getElementById("message-2")?.className).toContain("qm-row-highlight");
    await user.keyboard("{Enter}");
    expect(screen.getByText("2 of 2")).toBeTruthy();
    expect(document.getElementById("message-1")?.className).toContain("qm-row-highlight");

    await user.clear(field);
    await user.type(field, "ann lee");
    expect(screen.getByText("1 of 1")).toBeTruthy();
    await user.clear(field);
    await user.type(field, "4821");
    expect(screen.getByText("No matches")).toBeTruthy();

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("searchbox", { name: "Search messages" })).toBeNull();
    expect(document.querySelector(".qm-row-highlight")).toBeNull();
  });
});
