import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { PageEnvelope } from "../../foundation/model/records";
import {
  ChatGroup,
  ChatMessage,
  MentionableUser,
  MessagesPageBody,
  messageKind,
  NotificationLevel,
  notificationLevelOptions,
  ReplySnapshot,
} from "./records";

const read = (raw: unknown) => ChatMessage.parse(raw);

describe("ChatMessage", () => {
  it("reads a bare record with every default", () => {
    expect(read({ id: 3 })).toEqual({
      id: 3,
      chat_group_id: null,
      user_id: null,
      user: {
        id: 0,
        name: null,
        profile_image_url: null,
        job_title: null,
        company: null,
        location: null,
        bio: null,
        is_partner: null,
        has_crest_pass: false,
      },
      type: "text",
      content: null,
      media_url: null,
      thumbnail_url: null,
      duration_ms: null,
      waveform: null,
      width: null,
      height: null,
      transcript: null,
      reply_to: null,
      reactions: [],
      link_preview: null,
      edited_at: null,
      is_deleted: false,
      created_at: null,
      updated_at: null,
      read_at: null,
      is_read: null,
    });
  });

  it.each([
    ["user_id without user", { user_id: 7 }, 7, null],
    ["user as text", { user: "Ana", user_id: 7 }, 0, null],
    ["user null", { user: null, user_id: 7 }, 0, null],
    ["user without id", { user: { name: "Ana" } }, 0, null],
    ["user with a name of the wrong kind", { user: { id: 4, name: 12 } }, 0, null],
    ["a full user", { user: { id: 4, name: "Ana Lind", has_crest_pass: 1 } }, 4, "Ana Lind"],
    ["user_id given as text", { user_id: "9" }, 9, null],
  ])("sender from %s", (_, fields, id, name) => {
    const m = read({ id: 1, ...fields });
    expect(m.user.id).toBe(id);
    expect(m.user.name).toBe(name);
  });

  it.each([
    ["duration_ms", "", null],
    ["duration_ms", "65000", null],
    ["duration_ms", 12.5, null],
    ["duration_ms", 65000, 65000],
    ["width", 640, 640],
    ["type", 5, "text"],
    ["type", "poll", "poll"],
    ["content", 12, null],
    ["is_deleted", "1", true],
    ["is_deleted", "yes", false],
    ["is_read", 1, null],
    ["is_read", false, false],
    ["waveform", [1, "2", null, 40], [1, 40]],
    ["waveform", "loud", []],
    ["waveform", null, null],
    ["reactions", "many", []],
    [
      "reactions",
      [{ emoji: "" }, { emoji: "👍", count: "x", user_ids: [1, "a"] }],
      [{ emoji: "👍", count: 0, user_ids: [1] }],
    ],
    ["reply_to", { user: {} }, null],
    ["reply_to", 4, null],
    ["link_preview", { title: "no url" }, null],
    ["chat_group_id", "4", null],
  ])("%s = %j reads as %j", (field, value, expected) => {
    expect(read({ id: 1, [field]: value })[field as keyof ChatMessage]).toEqual(expected);
  });

  it("fails without a numeric id, and only then", () => {
    expect(ChatMessage.safeParse({ content: "hi" }).success).toBe(false);
    expect(ChatMessage.safeParse({ id: "x" }).success).toBe(false);
    expect(ChatMessage.safeParse("hi").success).toBe(false);
  });

  // Any record holding a numeric id reads, whatever else it holds, and every field keeps its type.
  it("reads every record that has an id, whatever the other fields hold", () => {
    const anyValue = fc.jsonValue({ maxDepth: 3 });
    const fields = fc.dictionary(
      fc.constantFrom(
        "user",
        "user_id",
        "type",
        "content",
        "duration_ms",
        "waveform",
        "reply_to",
        "reactions",
        "link_preview",
        "is_deleted",
        "is_read",
        "width",
        "created_at",
        "other",
      ),
      anyValue,
    );
    fc.assert(
      fc.property(fc.integer(), fields, (id, extra) => {
        const m = read({ ...extra, id });
        expect(m.id).toBe(id);
        expect(typeof m.user.id).toBe("number");
        expect(typeof m.type).toBe("string");
        expect(m.content === null || typeof m.content === "string").toBe(true);
        expect(Array.isArray(m.reactions)).toBe(true);
        expect(m.waveform === null || m.waveform.every((n) => typeof n === "number")).toBe(true);
        expect(m.duration_ms === null || Number.isInteger(m.duration_ms)).toBe(true);
        expect(typeof m.is_deleted).toBe("boolean");
      }),
    );
  });
});

describe("ReplySnapshot", () => {
  it("reads its quoted sender leniently", () => {
    expect(ReplySnapshot.parse({ id: 2, user: { id: 3 }, type: 4, is_deleted: "true" })).toEqual({
      id: 2,
      user: { id: 3, name: null, has_crest_pass: false },
      type: "text",
      content: null,
      media_url: null,
      thumbnail_url: null,
      duration_ms: null,
      is_deleted: true,
    });
    expect(ReplySnapshot.parse({ id: 2, user: "x" }).user).toBeNull();
  });
});

describe("messageKind", () => {
  it.each([
    [{ is_deleted: false, type: "text" }, "text"],
    [{ is_deleted: false, type: "audio" }, "audio"],
    [{ is_deleted: false, type: "poll" }, "unsupported"],
    [{ is_deleted: true, type: "image" }, "deleted"],
    [{ is_deleted: true, type: "poll" }, "deleted"],
  ])("%j is %s", (m, kind) => {
    expect(messageKind(m)).toBe(kind);
  });
});

describe("ChatGroup", () => {
  it.each([
    [undefined, "all"],
    ["digest", "all"],
    ["mentions", "mentions"],
    ["none", "none"],
    [3, "all"],
  ])("notification level %j reads as %s", (level, expected) => {
    expect(NotificationLevel.parse(level)).toBe(expected);
    expect(ChatGroup.parse({ id: 1, name: "G", notification_level: level }).notification_level).toBe(
      expected,
    );
  });

  it("lists the three levels in order with their words", () => {
    expect(notificationLevelOptions.map((o) => `${o.value}: ${o.label} / ${o.hint}`)).toEqual([
      "all: All messages / Mentions and the daily chat digest",
      "mentions: Mentions only / Only when someone @mentions you",
      "none: Off / No notifications from this group",
    ]);
  });

  it("reads an odd latest message as none, and keeps the other fields", () => {
    const g = ChatGroup.parse({
      id: 4,
      name: "Travel",
      unread_count: "x",
      locked: 1,
      order: "2",
      latest_message: { content: "no id" },
    });
    expect(g).toMatchObject({
      unread_count: 0,
      locked: true,
      order: null,
      latest_message: null,
      icon_url: null,
    });
    expect(ChatGroup.parse({ id: 4, name: "T", latest_message: { id: 9 } }).latest_message?.id).toBe(9);
  });

  it("a page of groups fails as a whole when one group lacks its name or id", () => {
    const page = (data: unknown[]) => ({ data, current_page: 1, last_page: 1 });
    const reader = PageEnvelope(ChatGroup);
    expect(
      reader.safeParse(
        page([
          { id: 1, name: "A" },
          { id: 2, name: "B" },
        ]),
      ).success,
    ).toBe(true);
    expect(reader.safeParse(page([{ id: 1, name: "A" }, { id: 2 }])).success).toBe(false);
    expect(reader.safeParse(page([{ id: 1, name: "A" }, { name: "B" }])).success).toBe(false);
  });
});

describe("MentionableUser", () => {
  it("needs only an id", () => {
    expect(MentionableUser.parse({ id: 5, name: 3 })).toEqual({
      id: 5,
      name: null,
      profile_image_url: null,
      has_crest_pass: false,
    });
  });
});

describe("a page of messages", () => {
  it("drops the messages without an id and reads the paging flags from meta", () => {
    const page = MessagesPageBody.parse({
      data: [{ id: 1 }, { content: "lost" }, { id: 2 }],
      meta: { has_more_before: true, newest_id: 2, limit: 50 },
    });
    expect(page.messages.map((m) => m.id)).toEqual([1, 2]);
    expect(page).toMatchObject({ hasMoreBefore: true, hasMoreAfter: false });
    expect(page.meta).toEqual({ limit: 50, count: null, oldest_id: null, newest_id: 2 });
  });

  it.each([undefined, null, "meta", [true]])("meta %j gives no more pages either way", (meta) => {
    const page = MessagesPageBody.parse({ data: "x", meta });
    expect(page).toMatchObject({ messages: [], hasMoreBefore: false, hasMoreAfter: false });
  });
});
