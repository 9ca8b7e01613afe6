// What the group channels' events do to the member's chat: the timeline, the unread counts,
// the typing line and the desktop alerts.
import type { QueryClient } from "@tanstack/react-query";
import { queryKeys } from "../../foundation/api/queryKeys";
import { lenientList } from "../../foundation/model/read";
import type { GroupEvent } from "../../foundation/realtime/events";
import type { AlertPrefs } from "../alerts/alertPrefs";
import { shouldAlert } from "../alerts/shouldAlert";
import { ChatMessage, Reaction } from "../model/records";
import { previewText } from "../model/texts";
import type { OpenConversation } from "../timeline/openConversation";
import { allGroups } from "../timeline/queries";
import type { Versions } from "../timeline/versions";
import type { GroupsData, TimelineWrites } from "../timeline/writes";
import type { TypingRosters } from "../typing/typingRoster";
import { createRefetchReplay } from "./refetchReplay";
import { createSeenMessages } from "./seenMessages";

export interface ChatEventDeps {
  queries: QueryClient;
  writes: Pick<
    TimelineWrites,
    "insertMessage" | "mergeServerCopy" | "applyDeletion" | "updateMessage" | "updateGroup"
  >;
  versions: Pick<Versions, "bumpVersion" | "markDeleted" | "isKnownDeleted">;
  isBlocked: (memberId: number) => boolean;
  typing: Pick<TypingRosters, "addTypist" | "removeTypist">;
  /** The signed-in member's id, once known. */
  myId: () => number | null;
  /** The group the Chat screen shows while the window has focus, or null. */
  focusedGroup: () => number | null;
  openConversation: () => OpenConversation;
  prefs: () => AlertPrefs;
  alert: (title: string, body: string) => void;
  now?: () => number;
}

const reactions = lenientList(Reaction);

function readMessage(payload: Record<string, unknown>): ChatMessage | null {
  const raw = typeof payload.message === "object" && payload.message !== null ? payload.message : payload;
  const read = ChatMessage.safeParse(raw);
  return read.success ? read.data : null;
}

function idOf(value: unknown): number | null {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isSafeInteger(n) ? n : null;
}

/**
 * Handles one group event (events that do not read are dropped); `dispose` lets go of the
 * cache once the handler is done with.
 */
export function createChatEventHandler(
  deps: ChatEventDeps,
): ((event: GroupEvent) => void) & { dispose(): void } {
  const seen = createSeenMessages();
  const now = deps.now ?? Date.now;
  const replay = createRefetchReplay(deps.queries);
  const groupLists = ["groups"] as const;
  // Writes to a message show in its conversation and as a group's latest message.
  const messageEntries = (groupId: number) => [queryKeys.messages(groupId), groupLists];

  function groupOf(payload: Record<string, unknown>, channelGroup: number): number {
    return idOf(payload.chat_group_id) ?? channelGroup;
  }

  function fullList(): ReturnType<typeof allGroups> {
    return allGroups(deps.queries.getQueryData<GroupsData>(queryKeys.groups("")));
  }

  function messageCreated(payload: Record<string, unknown>, channelGroup: number): void {
    let message = readMessage(payload);
    if (!message) return;
    const quoted = message.reply_to?.user?.id;
    if (quoted !== undefined && deps.isBlocked(quoted)) message = { ...message, reply_to: null };
    if (deps.isBlocked(message.user.id) || !seen.firstTime(message.id)) return;
    const groupId = message.chat_group_id ?? channelGroup;
    deps.typing.removeTypist(groupId, message.user.id);

    const me = deps.myId();
    const mine = me !== null && message.user.id === me;
    const focusedHere = deps.focusedGroup() === groupId;
    const open = deps.openConversation();
    const readingHere = focusedHere && open.groupId === groupId && open.atBottom;

    if (deps.writes.insertMessage(groupId, message) === "duplicate") return;
    const created = message;
    replay.afterFetch([queryKeys.messages(groupId)], () => deps.writes.insertMessage(groupId, created));
    const counts = !(mine || readingHere);
    let known = false;
    deps.writes.updateGroup(groupId, (g) => {
      if (g.latest_message?.id === created.id) {
        known = true;
        return g;
      }
      return { ...g, latest_message: created, unread_count: counts ? g.unread_count + 1 : g.unread_count };
    });
    // A list fetched meanwhile may predate the message; ids grow, so a newer latest has it.
    replay.afterFetch([groupLists], () =>
      deps.writes.updateGroup(groupId, (g) =>
        (g.latest_message?.id ?? 0) >= created.id
          ? g
          : { ...g, latest_message: created, unread_count: counts ? g.unread_count + 1 : g.unread_count },
      ),
    );
    if (known || mine || focusedHere) return;

    const group = fullList().find((g) => g.id === groupId);
    const prefs = deps.prefs();
    if (!shouldAlert(groupId, message.content, me, group?.notification_level ?? null, prefs, now())) return;
    const groupName = group?.name ?? "a group";
    if (prefs.hidePreviews) deps.alert("Quillmere", `New message in ${groupName}`);
    else deps.alert(`${message.user.name ?? "Someone"} · ${groupName}`, previewText(message));
  }

  function messageUpdated(payload: Record<string, unknown>, channelGroup: number): void {
    const message = readMessage(payload);
    if (!message || deps.versions.isKnownDeleted(message.id)) return;
    const groupId = message.chat_group_id ?? channelGroup;
    deps.versions.bumpVersion(message.id);
    const copy = message;
    const write = copy.is_deleted
      ? () => deps.writes.applyDeletion(groupId, copy.id)
      : () => deps.writes.mergeServerCopy(groupId, copy);
    if (copy.is_deleted) deps.versions.markDeleted(copy.id);
    write();
    replay.afterFetch(messageEntries(groupId), write);
  }

  function messageDeleted(payload: Record<string, unknown>, channelGroup: number): void {
    const id = idOf(payload.id);
    if (id === null) return;
    deps.versions.markDeleted(id);
    const groupId = groupOf(payload, channelGroup);
    const write = () => deps.writes.applyDeletion(groupId, id);
    write();
    replay.afterFetch(messageEntries(groupId), write);
  }

  function messageReactions(payload: Record<string, unknown>, channelGroup: number): void {
    const id = idOf(payload.id);
    if (id === null || deps.versions.isKnownDeleted(id)) return;
    const list = reactions.parse(payload.reactions);
    deps.versions.bumpVersion(id);
    const groupId = groupOf(payload, channelGroup);
    const write = () => deps.writes.updateMessage(groupId, id, (m) => ({ ...m, reactions: list }));
    write();
    replay.afterFetch(messageEntries(groupId), write);
  }

  function typing(payload: Record<string, unknown>, channelGroup: number): void {
    const user =
      typeof payload.user === "object" && payload.user !== null
        ? (payload.user as Record<string, unknown>)
        : null;
    const id = idOf(user?.id);
    if (id === null || id === deps.myId() || deps.isBlocked(id)) return;
    const name = typeof user?.name === "string" ? user.name : null;
    deps.typing.addTypist(groupOf(payload, channelGroup), id, name);
  }

  const handlers = {
    "message-created": messageCreated,
    "message-updated": messageUpdated,
    "message-deleted": messageDeleted,
    "message-reactions": messageReactions,
    typing,
  } as const;

  const handle = (event: GroupEvent) => handlers[event.name](event.payload, event.groupId);
  return Object.assign(handle, { dispose: replay.dispose });
}
