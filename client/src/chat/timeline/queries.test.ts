import { InfiniteQueryObserver, QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import { createSessionStore } from "../../foundation/session/sessionStore";
import { webStorage } from "../../foundation/session/storage";
import { fakeMessagesService, group, groupsData } from "../testing/chatFixtures";
import { createConfirmedEntries } from "./confirmed";
import { type ConversationData, flattenConversation } from "./pages";
import {
  allGroups,
  conversationQuery,
  groupQuery,
  needsGroupQuery,
  reloadLatest,
  totalUnread,
} from "./queries";

afterEach(() => vi.restoreAllMocks());

function open(target?: number) {
  const client = createQueryClient();
  const observer = new InfiniteQueryObserver(client, conversationQuery(4, target));
  const stop = observer.subscribe(() => {});
  const settled = async () => {
    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    return observer.getCurrentResult();
  };
  const data = () => client.getQueryData<ConversationData>(queryKeys.messages(4));
  const ids = () => data()?.pages.map((p) => [p.messages[0]?.id, p.messages.at(-1)?.id]);
  return { client, observer, stop, settled, data, ids };
}

describe("loading a conversation", () => {
  it("loads the newest page, then older and newer pages by their cursors", async () => {
    const service = fakeMessagesService(200);
    const c = open(60);
    await c.settled();
    expect(c.ids()).toEqual([[35, 84]]);
    await c.observer.fetchPreviousPage();
    await c.observer.fetchNextPage();
    expect(c.ids()).toEqual([
      [1, 34],
      [35, 84],
      [85, 134],
    ]);
    expect(service.asked).toEqual(["around_id=60", "before_id=35", "after_id=84"]);
    expect(c.data()?.pageParams).toEqual([{ before: 35 }, { around: 60 }, { after: 84 }]);
    expect(c.observer.getCurrentResult().hasPreviousPage).toBe(false);
    expect(flattenConversation(c.data()).length).toBe(134);
    c.stop();
  });

  it("without a target loads the newest page, and has no newer one", async () => {
    const service = fakeMessagesService(120);
    const c = open();
    const result = await c.settled();
    expect(c.ids()).toEqual([[71, 120]]);
    expect(result.hasNextPage).toBe(false);
    expect(result.hasPreviousPage).toBe(true);
    expect(service.asked).toEqual(["newest"]);
    c.stop();
  });

  it("a target the service does not know opens the newest page with a notice", async () => {
    fakeMessagesService(80);
    const c = open(999);
    await c.settled();
    expect(c.ids()).toEqual([[31, 80]]);
    expect(c.data()?.pages[0]?.missingTarget).toBe(true);
    c.stop();
  });

  it("a refetch reloads every held page in order, the first with its own cursor", async () => {
    const service = fakeMessagesService(300);
    const c = open(100);
    await c.settled();
    await c.observer.fetchPreviousPage();
    await c.observer.fetchNextPage();
    await c.observer.fetchNextPage();
    service.asked.length = 0;
    await c.client.invalidateQueries({ queryKey: queryKeys.messages(4) });
    await c.settled();
    expect(service.asked).toEqual(["before_id=75", "after_id=74", "after_id=124", "after_id=174"]);
    expect(c.data()?.pageParams[0]).toEqual({ before: 75 });
    c.stop();
  });

  it("waits for a group", () => {
    const client = createQueryClient();
    const observer = new InfiniteQueryObserver(client, conversationQuery(null));
    expect(observer.getCurrentResult().fetchStatus).toBe("idle");
  });

  it("reloadLatest leaves the newest page alone in the entry", async () => {
    fakeMessagesService(300);
    const c = open(100);
    await c.settled();
    await c.observer.fetchNextPage();
    await reloadLatest(4, c.client);
    expect(c.ids()).toEqual([[251, 300]]);
    expect(c.data()?.pageParams).toEqual([{}]);
    c.stop();
  });
});

describe("group lists", () => {
  it("adds up every loaded page and finds what the single-group entry is needed for", () => {
    const data = groupsData([group(1, { unread_count: 2 }), group(2)], [group(3, { unread_count: 5 })]);
    expect(allGroups(data).map((g) => g.id)).toEqual([1, 2, 3]);
    expect(totalUnread(data)).toBe(7);
    expect(totalUnread(undefined)).toBe(0);
    const done = { status: "success", hasNextPage: false, isFetchingNextPage: false, data };
    expect(needsGroupQuery(done, 9)).toBe(true);
    expect(needsGroupQuery(done, 3)).toBe(false);
    expect(needsGroupQuery({ ...done, hasNextPage: true }, 9)).toBe(false);
    expect(needsGroupQuery({ ...done, status: "pending" }, 9)).toBe(false);
    expect(groupQuery(9, false).enabled).toBe(false);
  });
});

describe("entries confirmed this session", () => {
  it("counts network results only, never hand-written data or one more page, until the member changes", async () => {
    fakeMessagesService(200);
    localStorage.clear();
    const session = createSessionStore(webStorage(), null);
    session.signIn("t", "Ana@example.com");
    const client = createQueryClient();
    const confirmed = createConfirmedEntries(client.getQueryCache(), session);
    const key = queryKeys.messages(4);

    client.setQueryData(key, { pages: [], pageParams: [] });
    expect(confirmed.wasFetchedThisSession(key)).toBe(false);

    const restored = createQueryClient();
    const c2 = createConfirmedEntries(restored.getQueryCache(), session);
    restored.setQueryData(key, {
      pages: [{ messages: [{ id: 150 }], hasMoreBefore: true, hasMoreAfter: false }],
      pageParams: [{}],
    });
    const observer = new InfiniteQueryObserver(restored, { ...conversationQuery(4), staleTime: Infinity });
    const stop = observer.subscribe(() => {});
    await observer.fetchPreviousPage();
    expect(c2.wasFetchedThisSession(key)).toBe(false);
    await restored.refetchQueries({ queryKey: key });
    expect(c2.wasFetchedThisSession(key)).toBe(true);
    stop();

    session.signIn("t2", "ana@EXAMPLE.com");
    expect(c2.wasFetchedThisSession(key)).toBe(true);
    session.signIn("t3", "ben@example.com");
    expect(c2.wasFetchedThisSession(key)).toBe(false);

    const plain = new QueryObserver(client, { queryKey: ["x"], queryFn: async () => 1 });
    const stopPlain = plain.subscribe(() => {});
    await vi.waitFor(() => expect(confirmed.wasFetchedThisSession(["x"])).toBe(true));
    stopPlain();
  });
});
