// Every chat request of the client. The three reads ask for the second version of the answers.
import { z } from "zod";
import { api } from "../../foundation/api/request";
import { lenientList, num } from "../../foundation/model/read";
import { PageEnvelope } from "../../foundation/model/records";
import { socketIdHeader } from "../../foundation/realtime/connection";
import {
  ChatGroup,
  ChatMessage,
  MentionableUser,
  type MessagesPage,
  MessagesPageBody,
  type NotificationLevel,
  Reaction,
} from "../model/records";

const version = 2;
export const groupsPerPage = 15;
export const messagesPerPage = 50;

/** Where a page of messages starts: none is the newest page. */
export interface Cursor {
  before?: number;
  after?: number;
  around?: number;
}

/** The service answers this socket's own writes to everyone else only. */
function socketHeaders(): { headers?: Record<string, string> } {
  const header = socketIdHeader();
  return header ? { headers: header } : {};
}

export function listChatGroups(page: number, search: string, signal?: AbortSignal) {
  return api.get("api/chat-groups", {
    query: { page, per_page: groupsPerPage, search, version },
    schema: PageEnvelope(ChatGroup),
    signal,
  });
}

export function getChatGroup(id: number, signal?: AbortSignal) {
  return api.get(`api/chat-groups/${id}`, { query: { messages: 0, version }, schema: ChatGroup, signal });
}

export function listMessages(
  groupId: number,
  cursor: Cursor,
  limit: number,
  signal?: AbortSignal,
): Promise<MessagesPage> {
  return api.get(`api/chat-groups/${groupId}/messages`, {
    query: {
      limit,
      ...(cursor.before !== undefined
        ? { before_id: cursor.before }
        : cursor.after !== undefined
          ? { after_id: cursor.after }
          : cursor.around !== undefined
            ? { around_id: cursor.around }
            : {}),
      version,
    },
    schema: MessagesPageBody,
    raw: true,
    signal,
  });
}

export async function setNotificationLevel(groupId: number, level: NotificationLevel): Promise<void> {
  await api.patch(`api/chat-groups/${groupId}/notification-level`, { level });
}

interface Media {
  url: string;
}

/** What a message is sent as; optional members are left out, never sent as null. */
export type SendBody =
  | { type: "text"; content: string; reply_to_id?: number }
  | {
      type: "image";
      content?: string;
      media: Media & { width?: number; height?: number };
      reply_to_id?: number;
    }
  | {
      type: "video";
      content?: string;
      media: Media & { thumbnail?: string; duration_ms: number; width: number; height: number };
      reply_to_id?: number;
    }
  | {
      type: "audio";
      media: Media & { duration_ms: number; waveform: number[] };
      reply_to_id?: number;
    };

export function sendMessage(groupId: number, body: SendBody): Promise<ChatMessage> {
  return api.post(`api/chat-groups/${groupId}/messages`, body, { schema: ChatMessage, ...socketHeaders() });
}

export function editMessage(groupId: number, messageId: number, content: string): Promise<ChatMessage> {
  return api.patch(
    `api/chat-groups/${groupId}/messages/${messageId}`,
    { content },
    { schema: ChatMessage, ...socketHeaders() },
  );
}

export async function deleteMessage(groupId: number, messageId: number): Promise<void> {
  await api.delete(`api/chat-groups/${groupId}/messages/${messageId}`, socketHeaders());
}

export const ReactionResult = z.object({ id: num.optional(), reactions: lenientList(Reaction) });
export type ReactionResult = z.output<typeof ReactionResult>;

/** Sets the member's one reaction, or removes it with null; answers the message's reactions. */
export function setReaction(
  groupId: number,
  messageId: number,
  emoji: string | null,
): Promise<ReactionResult> {
  const path = `api/chat-groups/${groupId}/messages/${messageId}/reaction`;
  const options = { schema: ReactionResult, ...socketHeaders() };
  return emoji === null ? api.delete(path, options) : api.put(path, { emoji }, options);
}

export async function sendTyping(groupId: number): Promise<void> {
  await api.post(`api/chat-groups/${groupId}/typing`, undefined, socketHeaders());
}

export async function markMessagesRead(groupId: number, messageIds: readonly number[]): Promise<void> {
  await api.post(`api/chat-groups/${groupId}/messages/read`, { message_ids: messageIds });
}

export async function markGroupRead(groupId: number): Promise<void> {
  await api.post(`api/chat-groups/${groupId}/read`);
}

export function listMentionableUsers(groupId: number, query: string, page = 1, signal?: AbortSignal) {
  return api.get(`api/chat-groups/${groupId}/mentionable-users`, {
    query: { page, per_page: groupsPerPage, q: query },
    schema: PageEnvelope(MentionableUser),
    signal,
  });
}
