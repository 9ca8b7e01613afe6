// The member's changes: the cache changes at once, the request follows, and a failure puts back
// what was shown unless a newer change (realtime) has touched the message since.
import type { QueryClient } from "@tanstack/react-query";
import { errorText } from "../../foundation/api/errors";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import { toast } from "../../foundation/ui/toast";
import * as requests from "../api/requests";
import { applyMyReaction } from "../model/reactions";
import type { ChatGroup, ChatMessage, NotificationLevel, Reaction, ReplySnapshot } from "../model/records";
import { messageVersions, type Versions } from "./versions";
import { type TimelineWrites, timelineWrites } from "./writes";

export type ActionRequests = Pick<
  typeof requests,
  "setNotificationLevel" | "setReaction" | "editMessage" | "deleteMessage"
>;

const levelToast: Record<NotificationLevel, string> = {
  all: "Notifications on",
  mentions: "Notifying for mentions only",
  none: "Notifications off",
};

export function createMemberActions(deps: {
  client: QueryClient;
  writes: TimelineWrites;
  versions: Versions;
  requests: ActionRequests;
  toast: Pick<typeof toast, "error" | "success">;
}) {
  const { client, writes, versions } = deps;

  function writeLevel(groupId: number, level: NotificationLevel): void {
    const withLevel = (g: ChatGroup) =>
      g.notification_level === level ? g : { ...g, notification_level: level };
    writes.updateGroup(groupId, withLevel);
    const group = client.getQueryData<ChatGroup>(queryKeys.group(groupId));
    if (group) client.setQueryData<ChatGroup>(queryKeys.group(groupId), withLevel(group));
  }

  async function setGroupLevel(
    groupId: number,
    level: NotificationLevel,
    previous: NotificationLevel,
  ): Promise<void> {
    writeLevel(groupId, level);
    try {
      await deps.requests.setNotificationLevel(groupId, level);
      deps.toast.success(levelToast[level]);
    } catch (error) {
      writeLevel(groupId, previous);
      deps.toast.error(errorText(error, "Could not change notifications for this group."));
    }
  }

  function setReactions(groupId: number, id: number, reactions: Reaction[]): void {
    writes.updateMessage(groupId, id, (m) => ({ ...m, reactions }));
  }

  async function toggleReaction(
    groupId: number,
    message: ChatMessage,
    myId: number,
    emoji: string | null,
  ): Promise<void> {
    const id = message.id;
    if (message.is_deleted || versions.isKnownDeleted(id)) return;
    const before = writes.findMessage(groupId, id)?.reactions ?? message.reactions;
    const version = versions.bumpVersion(id);
    setReactions(groupId, id, applyMyReaction(before, myId, emoji));
    try {
      const result = await deps.requests.setReaction(groupId, id, emoji);
      if (versions.isUnchanged(id, version)) setReactions(groupId, id, result.reactions);
    } catch (error) {
      if (versions.isUnchanged(id, version)) setReactions(groupId, id, before);
      deps.toast.error(errorText(error, "Could not update your reaction."));
    }
  }

  /** Rejects with the failure, so the composer can keep the edit open. */
  async function editMessageText(groupId: number, message: ChatMessage, newContent: string): Promise<void> {
    const id = message.id;
    if (versions.isKnownDeleted(id)) return;
    const cached = writes.findMessage(groupId, id) ?? message;
    const before = {
      content: cached.content,
      edited_at: cached.edited_at,
      link_preview: cached.link_preview,
    };
    const version = versions.bumpVersion(id);
    writes.updateMessage(groupId, id, (m) => ({
      ...m,
      content: newContent,
      edited_at: new Date().toISOString(),
      link_preview: newContent === before.content ? m.link_preview : null,
    }));
    try {
      const stored = await deps.requests.editMessage(groupId, id, newContent);
      if (versions.isUnchanged(id, version)) writes.mergeServerCopy(groupId, stored);
    } catch (error) {
      if (versions.isUnchanged(id, version)) writes.updateMessage(groupId, id, (m) => ({ ...m, ...before }));
      deps.toast.error(errorText(error, "Could not edit the message."));
      throw error;
    }
  }

  async function deleteMessageForEveryone(groupId: number, message: ChatMessage): Promise<void> {
    const id = message.id;
    if (versions.isKnownDeleted(id)) return;
    const cached = writes.findMessage(groupId, id) ?? message;
    const before: Partial<ChatMessage> = {
      is_deleted: cached.is_deleted,
      content: cached.content,
      media_url: cached.media_url,
      thumbnail_url: cached.thumbnail_url,
      transcript: cached.transcript,
      waveform: cached.waveform,
      link_preview: cached.link_preview,
      reactions: cached.reactions,
      reply_to: cached.reply_to,
    };
    const quoting: { id: number; replyTo: ReplySnapshot; version: number }[] = [];
    writes.mapMessages(groupId, (m) => {
      if (m.reply_to?.id === id)
        quoting.push({ id: m.id, replyTo: m.reply_to, version: versions.versionOf(m.id) });
      return m;
    });
    const version = versions.bumpVersion(id);
    writes.applyDeletion(groupId, id);
    try {
      await deps.requests.deleteMessage(groupId, id);
      versions.markDeleted(id);
    } catch (error) {
      if (versions.isUnchanged(id, version)) {
        writes.updateMessage(groupId, id, (m) => ({ ...m, ...before }));
        for (const q of quoting) {
          if (!versions.isUnchanged(q.id, q.version)) continue;
          writes.updateMessage(groupId, q.id, (m) =>
            m.reply_to?.id === id && m.reply_to.is_deleted ? { ...m, reply_to: q.replyTo } : m,
          );
        }
      }
      deps.toast.error(errorText(error, "Could not delete the message."));
    }
  }

  return { setGroupLevel, toggleReaction, editMessageText, deleteMessageForEveryone };
}

export const memberActions = createMemberActions({
  client: queryClient,
  writes: timelineWrites,
  versions: messageVersions,
  requests,
  toast,
});
export const { setGroupLevel, toggleReaction, editMessageText, deleteMessageForEveryone } = memberActions;
