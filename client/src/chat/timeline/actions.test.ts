import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../foundation/api/errors";
import { createQueryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import type { ChatGroup, ChatMessage } from "../model/records";
import { conversation, group, groupsData, message, page } from "../testing/chatFixtures";
import { type ActionRequests, createMemberActions } from "./actions";
import { createOpenConversation } from "./openConversation";
import { createVersions } from "./versions";
import { createTimelineWrites } from "./writes";

/** A request that answers when the test says so. */
function deferred<T>() {
  let settle!: { resolve: (v: T) => void; reject: (e: unknown) => void };
  const promise = new Promise<T>((resolve, reject) => {
    settle = { resolve, reject };
  });
  return { promise, ...settle };
}

function setup(messages: ChatMessage[] = [message(1), message(2)]) {
  const client = createQueryClient();
  const writes = createTimelineWrites(client);
  const versions = createVersions();
  const toasts: string[] = [];
  const requests = {
    setNotificationLevel: vi.fn(async () => {}),
    setReaction: vi.fn(),
    editMessage: vi.fn(),
    deleteMessage: vi.fn(),
  } satisfies Record<keyof ActionRequests, unknown>;
  const actions = createMemberActions({
    client,
    writes,
    versions,
    requests: requests as unknown as ActionRequests,
    toast: {
      error: (m) => void toasts.push(`error: ${m}`) as never,
      success: (m) => void toasts.push(`success: ${m}`) as never,
    },
  });
  client.setQueryData(queryKeys.messages(4), conversation({ ...page([]), messages }));
  return { client, writes, versions, toasts, requests, actions };
}

const fail = new ApiError(500, "Server on fire");

describe("notification level", () => {
  it.each([
    ["all", "success: Notifications on"],
    ["mentions", "success: Notifying for mentions only"],
    ["none", "success: Notifications off"],
  ] as const)("%s: written at once everywhere, then confirmed", async (level, text) => {
    const s = setup();
    s.client.setQueryData(queryKeys.groups(""), groupsData([group(4)]));
    s.client.setQueryData(queryKeys.group(4), group(4));
    const done = s.actions.setGroupLevel(4, level, "all");
    expect(s.client.getQueryData<ChatGroup>(queryKeys.group(4))?.notification_level).toBe(level);
    await done;
    expect(s.requests.setNotificationLevel).toHaveBeenCalledWith(4, level);
    expect(s.toasts).toEqual([text]);
  });

  it.each([
    [fail, "error: Server on fire"],
    ["not an error", "error: Could not change notifications for this group."],
  ])("a failure puts the previous level back in both places: %s", async (error, text) => {
    const s = setup();
    s.client.setQueryData(queryKeys.groups(""), groupsData([group(4, { notification_level: "mentions" })]));
    s.client.setQueryData(queryKeys.group(4), group(4, { notification_level: "mentions" }));
    s.requests.setNotificationLevel.mockRejectedValueOnce(error);
    await s.actions.setGroupLevel(4, "none", "mentions");
    expect(s.client.getQueryData<ChatGroup>(queryKeys.group(4))?.notification_level).toBe("mentions");
    const list = s.client.getQueryData<ReturnType<typeof groupsData>>(queryKeys.groups(""));
    expect(list?.pages[0]?.data[0]?.notification_level).toBe("mentions");
    expect(s.toasts).toEqual([text]);
  });
});

describe("reactions", () => {
  const shown = [
    { emoji: "❤️", count: 2, user_ids: [7, 3] },
    { emoji: "👍", count: 1, user_ids: [3] },
  ];

  it("a failed change restores exactly the reactions shown before the click", async () => {
    const s = setup([message(1, { reactions: shown })]);
    const answer = deferred<never>();
    s.requests.setReaction.mockReturnValueOnce(answer.promise);
    const done = s.actions.toggleReaction(4, message(1, { reactions: shown }), 7, "👍");
    expect(s.writes.findMessage(4, 1)?.reactions).toEqual([
      { emoji: "👍", count: 2, user_ids: [3, 7] },
      { emoji: "❤️", count: 1, user_ids: [3] },
    ]);
    answer.reject(fail);
    await done;
    expect(s.writes.findMessage(4, 1)?.reactions).toEqual(shown);
    expect(s.toasts).toEqual(["error: Server on fire"]);
  });

  it("the service's list wins on success, unless a newer change came first", async () => {
    const s = setup([message(1, { reactions: shown })]);
    const served = [{ emoji: "🎉", count: 1, user_ids: [7] }];
    s.requests.setReaction.mockResolvedValueOnce({ reactions: served });
    await s.actions.toggleReaction(4, message(1), 7, "🎉");
    expect(s.writes.findMessage(4, 1)?.reactions).toEqual(served);

    const late = deferred<{ reactions: typeof served }>();
    s.requests.setReaction.mockReturnValueOnce(late.promise);
    const done = s.actions.toggleReaction(4, message(1), 7, null);
    s.versions.bumpVersion(1);
    s.writes.updateMessage(4, 1, (m) => ({ ...m, reactions: shown }));
    late.resolve({ reactions: served });
    await done;
    expect(s.writes.findMessage(4, 1)?.reactions).toEqual(shown);
  });

  it("does nothing for a deleted message", async () => {
    const s = setup([message(1), message(2, { is_deleted: true })]);
    s.versions.markDeleted(1);
    await s.actions.toggleReaction(4, message(1), 7, "👍");
    await s.actions.toggleReaction(4, message(2, { is_deleted: true }), 7, "👍");
    expect(s.requests.setReaction).not.toHaveBeenCalled();
  });
});

describe("editing", () => {
  it("shows the edit at once and takes the service's copy", async () => {
    const s = setup([message(1, { link_preview: { url: "https://a.example" }, is_read: true })]);
    const answer = deferred<ChatMessage>();
    s.requests.editMessage.mockReturnValueOnce(answer.promise);
    const done = s.actions.editMessageText(4, message(1), "new words");
    expect(s.writes.findMessage(4, 1)).toMatchObject({ content: "new words", link_preview: null });
    expect(s.writes.findMessage(4, 1)?.edited_at).toMatch(/^\d{4}-\d\d-\d\dT/);
    answer.resolve(message(1, { content: "new words", edited_at: "2025-03-01T00:00:00Z" }));
    await done;
    expect(s.writes.findMessage(4, 1)).toMatchObject({ edited_at: "2025-03-01T00:00:00Z", is_read: true });
  });

  it("keeps the link preview when the words did not change", async () => {
    const s = setup([message(1, { content: "same", link_preview: { url: "https://a.example" } })]);
    s.requests.editMessage.mockReturnValueOnce(new Promise(() => {}));
    void s.actions.editMessageText(4, message(1), "same");
    expect(s.writes.findMessage(4, 1)?.link_preview?.url).toBe("https://a.example");
  });

  it("a failure restores the text and reaches the caller", async () => {
    const s = setup([message(1, { content: "old", edited_at: null })]);
    s.requests.editMessage.mockRejectedValueOnce(fail);
    await expect(s.actions.editMessageText(4, message(1), "new")).rejects.toBe(fail);
    expect(s.writes.findMessage(4, 1)).toMatchObject({ content: "old", edited_at: null });
    expect(s.toasts).toEqual(["error: Server on fire"]);
  });
});

describe("deleting for everyone", () => {
  const quoting = () => [
    message(1, { media_url: "pic", reactions: [{ emoji: "👍", count: 1, user_ids: [3] }] }),
    message(2, { reply_to: { id: 1, content: "quoted", user: { id: 1 } } }),
    message(3, { reply_to: { id: 1, content: "quoted", user: { id: 1 } } }),
  ];

  it("tombstones at once and remembers the deletion on success", async () => {
    const s = setup(quoting());
    s.requests.deleteMessage.mockResolvedValueOnce(undefined);
    const done = s.actions.deleteMessageForEveryone(4, message(1));
    expect(s.writes.findMessage(4, 1)).toMatchObject({ is_deleted: true, media_url: null, reactions: [] });
    await done;
    expect(s.versions.isKnownDeleted(1)).toBe(true);
    await s.actions.deleteMessageForEveryone(4, message(1));
    expect(s.requests.deleteMessage).toHaveBeenCalledTimes(1);
  });

  it("a failure brings the message and its quotes back, except a quote changed since", async () => {
    const s = setup(quoting());
    const answer = deferred<void>();
    s.requests.deleteMessage.mockReturnValueOnce(answer.promise);
    const done = s.actions.deleteMessageForEveryone(4, message(1));
    s.versions.bumpVersion(3);
    answer.reject(fail);
    await done;
    expect(s.writes.findMessage(4, 1)).toEqual(quoting()[0]);
    expect(s.writes.findMessage(4, 2)?.reply_to).toMatchObject({ is_deleted: false, content: "quoted" });
    expect(s.writes.findMessage(4, 3)?.reply_to).toMatchObject({ is_deleted: true, content: null });
    expect(s.toasts).toEqual(["error: Server on fire"]);
  });

  it("a realtime edit during the call is not rolled back over", async () => {
    const s = setup(quoting());
    const answer = deferred<void>();
    s.requests.deleteMessage.mockReturnValueOnce(answer.promise);
    const done = s.actions.deleteMessageForEveryone(4, message(1));
    s.versions.bumpVersion(1);
    s.writes.updateMessage(4, 1, (m) => ({ ...m, content: "edited elsewhere" }));
    answer.reject(new Error("gone"));
    await done;
    expect(s.writes.findMessage(4, 1)).toMatchObject({ content: "edited elsewhere", is_deleted: true });
    expect(s.toasts).toEqual(["error: gone"]);
  });
});

describe("change counters", () => {
  it("tell whether a message changed since a version, and deletions are final", () => {
    const v = createVersions();
    const mine = v.bumpVersion(5);
    expect(v.isUnchanged(5, mine)).toBe(true);
    v.bumpVersion(5);
    expect(v.isUnchanged(5, mine)).toBe(false);
    const now = v.versionOf(6);
    v.markDeleted(6);
    expect(v.isKnownDeleted(6)).toBe(true);
    expect(v.isUnchanged(6, v.versionOf(6))).toBe(false);
    expect(v.isUnchanged(6, now)).toBe(false);
  });
});

describe("the open conversation", () => {
  it("is cleared only by the view that still owns it, and tells its subscribers", () => {
    const marker = createOpenConversation();
    const seen: string[] = [];
    marker.subscribe(() => seen.push(`${marker.get().groupId} ${marker.get().atBottom}`));
    expect(marker.get()).toEqual({ groupId: null, atBottom: true });
    marker.open(4);
    marker.open(5);
    marker.close(4);
    marker.setAtBottom(false);
    marker.setAtBottom(false);
    marker.close(5);
    expect(seen).toEqual(["4 true", "5 true", "5 false", "null false"]);
  });
});
