import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as requests from "./requests";

const socket = vi.hoisted(() => ({ id: null as string | null }));
vi.mock("../../foundation/realtime/connection", () => ({
  socketIdHeader: () => (socket.id ? { "X-Socket-ID": socket.id } : null),
}));

type Sent = {
  method: string;
  path: string;
  query: Record<string, string>;
  body: unknown;
  socket: string | null;
};

let sent: Sent[] = [];
let answer: unknown = { success: true, data: null };

beforeEach(() => {
  sent = [];
  answer = { success: true, data: null };
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const url = new URL(String(input));
    const headers = new Headers(init?.headers);
    sent.push({
      method: init?.method ?? "GET",
      path: url.pathname.replace(/^\//, ""),
      query: Object.fromEntries(url.searchParams),
      body: typeof init?.body === "string" ? JSON.parse(init.body) : null,
      socket: headers.get("X-Socket-ID"),
    });
    return new Response(JSON.stringify(answer), { status: 200 });
  });
});
afterEach(() => {
  vi.restoreAllMocks();
  socket.id = null;
});

const message = { id: 9, content: "hi" };

describe("chat requests", () => {
  it.each([
    [
      "groups",
      () => requests.listChatGroups(2, ""),
      "GET",
      "api/chat-groups",
      { page: "2", per_page: "15", version: "2" },
    ],
    [
      "a search",
      () => requests.listChatGroups(1, "ops"),
      "GET",
      "api/chat-groups",
      { page: "1", per_page: "15", search: "ops", version: "2" },
    ],
    [
      "one group",
      () => requests.getChatGroup(4),
      "GET",
      "api/chat-groups/4",
      { messages: "0", version: "2" },
    ],
    [
      "newest page",
      () => requests.listMessages(4, {}, 50),
      "GET",
      "api/chat-groups/4/messages",
      { limit: "50", version: "2" },
    ],
    [
      "older page",
      () => requests.listMessages(4, { before: 7 }, 50),
      "GET",
      "api/chat-groups/4/messages",
      { limit: "50", before_id: "7", version: "2" },
    ],
    [
      "newer page",
      () => requests.listMessages(4, { after: 7 }, 50),
      "GET",
      "api/chat-groups/4/messages",
      { limit: "50", after_id: "7", version: "2" },
    ],
    [
      "around",
      () => requests.listMessages(4, { around: 7 }, 50),
      "GET",
      "api/chat-groups/4/messages",
      { limit: "50", around_id: "7", version: "2" },
    ],
    [
      "mentionable",
      () => requests.listMentionableUsers(4, "an"),
      "GET",
      "api/chat-groups/4/mentionable-users",
      { page: "1", per_page: "15", q: "an" },
    ],
  ])("%s", async (_, call, method, path, query) => {
    answer = { data: [], meta: {}, current_page: 1, last_page: 1 };
    if (path.endsWith("chat-groups") || path.endsWith("users"))
      answer = { success: true, data: { data: [], current_page: 1, last_page: 1 } };
    if (path === "api/chat-groups/4") answer = { success: true, data: { id: 4, name: "G" } };
    await call();
    expect(sent).toEqual([{ method, path, query, body: null, socket: null }]);
  });

  it("reads a page of messages from the whole body", async () => {
    answer = { data: [{ id: 1 }, { id: "x" }], meta: { has_more_before: true } };
    expect(await requests.listMessages(4, {}, 50)).toMatchObject({
      messages: [{ id: 1 }],
      hasMoreBefore: true,
      hasMoreAfter: false,
    });
  });

  it("the five writes that echo on the socket name it, and only when there is one", async () => {
    answer = { success: true, data: message };
    const writes = [
      () => requests.sendMessage(4, { type: "text", content: "hi" }),
      () => requests.editMessage(4, 9, "new"),
      () => requests.deleteMessage(4, 9),
      () => requests.setReaction(4, 9, "👍"),
      () => requests.sendTyping(4),
    ];
    for (const w of writes) await w();
    socket.id = "123.456";
    for (const w of writes) await w();
    await requests.markMessagesRead(4, [1, 2]);
    await requests.markGroupRead(4);
    await requests.setNotificationLevel(4, "none");
    expect(sent.map((s) => `${s.method} ${s.path} ${JSON.stringify(s.body)} ${s.socket}`)).toEqual([
      'POST api/chat-groups/4/messages {"type":"text","content":"hi"} null',
      'PATCH api/chat-groups/4/messages/9 {"content":"new"} null',
      "DELETE api/chat-groups/4/messages/9 null null",
      'PUT api/chat-groups/4/messages/9/reaction {"emoji":"👍"} null',
      "POST api/chat-groups/4/typing null null",
      'POST api/chat-groups/4/messages {"type":"text","content":"hi"} 123.456',
      'PATCH api/chat-groups/4/messages/9 {"content":"new"} 123.456',
      "DELETE api/chat-groups/4/messages/9 null 123.456",
      'PUT api/chat-groups/4/messages/9/reaction {"emoji":"👍"} 123.456',
      "POST api/chat-groups/4/typing null 123.456",
      'POST api/chat-groups/4/messages/read {"message_ids":[1,2]} null',
      "POST api/chat-groups/4/read null null",
      'PATCH api/chat-groups/4/notification-level {"level":"none"} null',
    ]);
  });

  it("removing a reaction is a DELETE and answers the message's reactions", async () => {
    answer = {
      success: true,
      data: { id: 9, reactions: [{ emoji: "👍", count: 2, user_ids: [1] }, { count: 1 }] },
    };
    expect(await requests.setReaction(4, 9, null)).toEqual({
      id: 9,
      reactions: [{ emoji: "👍", count: 2, user_ids: [1] }],
    });
    expect(sent[0]).toMatchObject({
      method: "DELETE",
      path: "api/chat-groups/4/messages/9/reaction",
      body: null,
    });
  });

  it("a page of groups with a nameless group is an unexpected answer", async () => {
    answer = {
      success: true,
      data: { data: [{ id: 1, name: "A" }, { id: 2 }], current_page: 1, last_page: 1 },
    };
    await expect(requests.listChatGroups(1, "")).rejects.toMatchObject({
      message: "Unexpected response from server.",
    });
  });
});
