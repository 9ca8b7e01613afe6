import { QueryClient } from "@tanstack/react-query";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { queryKeys } from "../../foundation/api/queryKeys";
import type { GroupEvent, GroupEventName } from "../../foundation/realtime/events";
import { type AlertPrefs, defaultAlertPrefs } from "../alerts/alertPrefs";
import type { ChatGroup, ChatMessage } from "../model/records";
import { ChatMessage as readMessage } from "../model/records";
import { flattenConversation } from "../timeline/pages";
import { allGroups } from "../timeline/queries";
import { createVersions } from "../timeline/versions";
import { createTimelineWrites, type GroupsData } from "../timeline/writes";
import { createChatEventHandler } from "./chatEvents";

const ME = 1;
const ANN = { id: 7, name: "Ann Lee" };

function message(id: number, over: Record<string, unknown> = {}): ChatMessage {
  return readMessage.parse({
    id,
    chat_group_id: 10,
    user: ANN,
    content: `message ${id}`,
    created_at: `2026-12-16T10:00:${String(id % 60).padStart(2, "0")}Z`,
    ...over,
  });
}

function group(id: number, over: Partial<ChatGroup> = {}): ChatGroup {
  return {
    id,
    name: `Group ${id}`,
    description: null,
    locked: false,
    order: null,
    unread_count: 0,
    icon_url: null,
    notification_level: "all",
    latest_message: null,
    created_at: null,
    updated_at: null,
    ...over,
  } as ChatGroup;
}

interface Setup {
  focused?: number | null;
  open?: { groupId: number | null; atBottom: boolean };
  prefs?: Partial<AlertPrefs>;
  blocked?: number[];
  groups?: ChatGroup[];
}

function setup(s: Setup = {}) {
  const queries = new QueryClient();
  const writes = createTimelineWrites(queries);
  const versions = createVersions();
  const alerts: Array<[string, string]> = [];
  const typing: string[] = [];
  const groups = s.groups ?? [group(10), group(11, { notification_level: "mentions" })];
  queries.setQueryData<GroupsData>(queryKeys.groups(""), {
    pages: [{ data: groups, current_page: 1, last_page: 1 }],
    pageParams: [1],
  });
  queries.setQueryData(queryKeys.messages(10), {
    pages: [{ messages: [message(1)], hasMoreBefore: false, hasMoreAfter: false }],
    pageParams: [{}],
  });
  const handle = createChatEventHandler({
    queries,
    writes,
    versions,
    isBlocked: (id) => (s.blocked ?? []).includes(id),
    typing: {
      addTypist: (g, id, name) => typing.push(`+${g}:${id}:${name}`),
      removeTypist: (g, id) => typing.push(`-${g}:${id}`),
    },
    myId: () => ME,
    focusedGroup: () => s.focused ?? null,
    openConversation: () => s.open ?? { groupId: null, atBottom: true },
    prefs: () => ({ ...defaultAlertPrefs, ...s.prefs }),
    alert: (title, body) => alerts.push([title, body]),
    now: () => 1_000,
  });
  const send = (name: GroupEventName, payload: Record<string, unknown>, groupId = 10) =>
    handle({ name, groupId, payload } as GroupEvent);
  const unread = (id: number) =>
    allGroups(queries.getQueryData<GroupsData>(queryKeys.groups(""))).find((g) => g.id === id)?.unread_count;
  const ids = (id = 10) => flattenConversation(queries.getQueryData(queryKeys.messages(id))).map((m) => m.id);
  return { queries, versions, alerts, typing, send, unread, ids };
}

describe("a new message", () => {
  it.each([
    // where the member is → does the count rise, is there an alert
    { name: "elsewhere", setup: {}, counted: true, alerted: true },
    {
      name: "reading this group at the bottom, window focused",
      setup: { focused: 10, open: { groupId: 10, atBottom: true } },
      counted: false,
      alerted: false,
    },
    {
      name: "this group open at the bottom, window unfocused",
      setup: { focused: null, open: { groupId: 10, atBottom: true } },
      counted: true,
      alerted: true,
    },
    {
      name: "this group focused but scrolled up",
      setup: { focused: 10, open: { groupId: 10, atBottom: false } },
      counted: true,
      alerted: false,
    },
    {
      name: "another group focused",
      setup: { focused: 11, open: { groupId: 11, atBottom: true } },
      counted: true,
      alerted: true,
    },
    { name: "alerts paused", setup: { prefs: { pausedUntil: 5_000 } }, counted: true, alerted: false },
  ])("$name", ({ setup: s, counted, alerted }) => {
    const t = setup(s);
    t.send("message-created", { message: message(2) });
    expect(t.ids()).toEqual([1, 2]);
    expect(t.unread(10)).toBe(counted ? 1 : 0);
    expect(t.alerts).toEqual(alerted ? [["Ann Lee · Group 10", "message 2"]] : []);
  });

  it("from the member on another device: in the timeline, neither counted nor alerted", () => {
    const t = setup();
    t.send("message-created", message(2, { user: { id: ME, name: "Me" } }));
    expect(t.ids()).toEqual([1, 2]);
    expect(t.unread(10)).toBe(0);
    expect(t.alerts).toEqual([]);
  });

  it("delivered twice, or already the group's latest, is handled once", () => {
    const t = setup({ groups: [group(10, { latest_message: message(3) })] });
    t.send("message-created", { message: message(3) });
    t.send("message-created", { message: message(2) });
    t.send("message-created", { message: message(2) });
    expect(t.unread(10)).toBe(1);
    expect(t.alerts).toHaveLength(1);
  });

  it("from a blocked member is dropped; a quote of one loses its quote", () => {
    const t = setup({ blocked: [9] });
    t.send("message-created", message(2, { user: { id: 9, name: "Blocked" } }));
    t.send("message-created", message(3, { reply_to: { id: 1, user: { id: 9, name: "Blocked" } } }));
    expect(t.ids()).toEqual([1, 3]);
    expect(
      t.queries.getQueryData<{ pages: { messages: ChatMessage[] }[] }>(queryKeys.messages(10))?.pages[0]
        ?.messages[1]?.reply_to,
    ).toBeNull();
  });

  it("takes the typist off the group's typing line", () => {
    const t = setup();
    t.send("message-created", message(2));
    expect(t.typing).toEqual(["-10:7"]);
  });

  it.each([
    { name: "text", prefs: {}, over: {}, alert: ["Ann Lee · Group 10", "message 2"] },
    {
      name: "hidden previews",
      prefs: { hidePreviews: true },
      over: {},
      alert: ["Quillmere", "New message in Group 10"],
    },
    {
      name: "a sender without a name",
      prefs: {},
      over: { user: { id: 8 } },
      alert: ["Someone · Group 10", "message 2"],
    },
    {
      name: "a group not in the list",
      prefs: {},
      over: { chat_group_id: 99 },
      alert: ["Ann Lee · a group", "message 2"],
    },
    {
      name: "a photo",
      prefs: {},
      over: { type: "image", content: null },
      alert: ["Ann Lee · Group 10", "📷 Photo"],
    },
    {
      name: "a mention, shown as plain text",
      prefs: {},
      over: { content: `@[${ME}:Me] can you?` },
      alert: ["Ann Lee · Group 10", "@Me can you?"],
    },
  ])("alert text: $name", ({ prefs, over, alert }) => {
    const t = setup({ prefs });
    t.send("message-created", { message: message(2, over) });
    expect(t.alerts).toEqual([alert]);
  });

  it.each([
    { name: "group on mentions, no mention", groupId: 11, content: "hello", mode: "all", alerted: false },
    {
      name: "group on mentions, mentioned",
      groupId: 11,
      content: `@[${ME}:Me] hi`,
      mode: "all",
      alerted: true,
    },
    { name: "mode mentions, no mention", groupId: 10, content: "hello", mode: "mentions", alerted: false },
    {
      name: "mode mentions, mentioned",
      groupId: 10,
      content: `hi @[${ME}:Me]`,
      mode: "mentions",
      alerted: true,
    },
  ] as const)("$name", ({ groupId, content, mode, alerted }) => {
    const t = setup({ prefs: { mode } });
    t.send("message-created", message(2, { chat_group_id: groupId, content }), groupId);
    expect(t.alerts.length).toBe(alerted ? 1 : 0);
    expect(t.unread(groupId)).toBe(1);
  });
});

describe("changes to messages", () => {
  it("an edit merges the service's copy; an edit of a message deleted a moment ago is ignored", () => {
    const t = setup();
    t.send("message-updated", {
      message: message(1, { content: "edited", edited_at: "2026-12-16T10:05:00Z" }),
    });
    const first = () =>
      t.queries.getQueryData<{ pages: { messages: ChatMessage[] }[] }>(queryKeys.messages(10))?.pages[0]
        ?.messages[0];
    expect(first()?.content).toBe("edited");
    t.send("message-deleted", { id: "1", chat_group_id: 10 });
    expect(first()?.is_deleted).toBe(true);
    t.send("message-updated", { message: message(1, { content: "late edit" }) });
    expect(first()?.content).toBeNull();
    expect(t.versions.isKnownDeleted(1)).toBe(true);
  });

  it("an update marked deleted tombstones the message", () => {
    const t = setup();
    t.send("message-updated", message(1, { is_deleted: true }));
    expect(t.versions.isKnownDeleted(1)).toBe(true);
  });

  it("reactions replace the message's list and bump its version", () => {
    const t = setup();
    const before = t.versions.versionOf(1);
    t.send("message-reactions", {
      id: 1,
      reactions: [{ emoji: "👍", count: 2, user_ids: [7, 8] }, { bogus: true }],
    });
    const m = t.queries.getQueryData<{ pages: { messages: ChatMessage[] }[] }>(queryKeys.messages(10))
      ?.pages[0]?.messages[0];
    expect(m?.reactions).toEqual([{ emoji: "👍", count: 2, user_ids: [7, 8] }]);
    expect(t.versions.versionOf(1)).toBe(before + 1);
  });
});

describe("typing", () => {
  it.each([
    { payload: { user: { id: 7, name: "Ann Lee" } }, typed: ["+10:7:Ann Lee"] },
    { payload: { user: { id: "8", name: 5 }, chat_group_id: 11 }, typed: ["+11:8:null"] },
    { payload: { user: { id: ME, name: "Me" } }, typed: [] },
    { payload: { user: { id: 9, name: "Blocked" } }, typed: [] },
    { payload: { user: { name: "No id" } }, typed: [] },
    { payload: { user: "7" }, typed: [] },
  ])("$payload", ({ payload, typed }) => {
    const t = setup({ blocked: [9] });
    t.send("typing", payload);
    expect(t.typing).toEqual(typed);
  });
});

describe("hostile payloads", () => {
  it("never throw and never alert or count for what does not read as a message", () => {
    const names: GroupEventName[] = [
      "message-created",
      "message-updated",
      "message-deleted",
      "message-reactions",
      "typing",
    ];
    fc.assert(
      fc.property(fc.constantFrom(...names), fc.object({ maxDepth: 3 }), (name, payload) => {
        const t = setup();
        t.send(name, payload);
        const readable = readMessage.safeParse((payload as { message?: unknown }).message ?? payload).success;
        if (name === "message-created" && !readable) {
          expect(t.ids()).toEqual([1]);
          expect(t.alerts).toEqual([]);
        }
      }),
      { numRuns: 300, seed: 11 },
    );
  });
});

describe("events that land while their entry is being fetched", () => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<T>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const conversation = (...ids: number[]) => ({
    pages: [{ messages: ids.map((id) => message(id)), hasMoreBefore: false, hasMoreAfter: false }],
    pageParams: [{}],
  });

  it("a new message survives a conversation fetch answered before it existed", async () => {
    const t = setup();
    const answer = deferred<ReturnType<typeof conversation>>();
    const fetching = t.queries.fetchQuery({
      queryKey: queryKeys.messages(10),
      queryFn: () => answer.promise,
    });
    t.send("message-created", message(3));
    answer.resolve(conversation(1, 2));
    await fetching;
    await settle();
    expect(t.ids()).toEqual([1, 2, 3]);
  });

  it("a message the fetched conversation already holds stays single", async () => {
    const t = setup();
    const answer = deferred<ReturnType<typeof conversation>>();
    const fetching = t.queries.fetchQuery({
      queryKey: queryKeys.messages(10),
      queryFn: () => answer.promise,
    });
    t.send("message-created", message(2));
    answer.resolve(conversation(1, 2));
    await fetching;
    await settle();
    expect(t.ids()).toEqual([1, 2]);
  });

  it("a deletion survives the fetch; a failed fetch keeps what was written", async () => {
    const t = setup();
    const answer = deferred<ReturnType<typeof conversation>>();
    const fetching = t.queries.fetchQuery({
      queryKey: queryKeys.messages(10),
      queryFn: () => answer.promise,
      retry: false,
    });
    t.send("message-deleted", { id: 1 });
    answer.resolve(conversation(1));
    await fetching;
    await settle();
    const first = () =>
      t.queries.getQueryData<{ pages: { messages: ChatMessage[] }[] }>(queryKeys.messages(10))?.pages[0]
        ?.messages[0];
    expect(first()?.is_deleted).toBe(true);

    const failing = deferred<ReturnType<typeof conversation>>();
    const failed = t.queries.fetchQuery({
      queryKey: queryKeys.messages(10),
      queryFn: () => failing.promise,
      retry: false,
    });
    t.send("message-created", message(4));
    failing.reject(new Error("offline"));
    await failed.catch(() => {});
    await settle();
    expect(t.ids()).toEqual([1, 4]);
  });

  it.each([
    { name: "a list that predates the message counts it once", latest: 1, unread: 0, expected: 1 },
    { name: "a list that already counts it is left alone", latest: 2, unread: 1, expected: 1 },
  ])("$name", async ({ latest, unread, expected }) => {
    const t = setup();
    const answer = deferred<GroupsData>();
    const fetching = t.queries.fetchQuery({ queryKey: queryKeys.groups(""), queryFn: () => answer.promise });
    t.send("message-created", message(2));
    answer.resolve({
      pages: [
        {
          data: [group(10, { latest_message: message(latest), unread_count: unread })],
          current_page: 1,
          last_page: 1,
        },
      ],
      pageParams: [1],
    });
    await fetching;
    await settle();
    expect(t.unread(10)).toBe(expected);
  });
});
