// A cached conversation: pages of messages, oldest first, each with the cursor it was loaded with.
import type { InfiniteData } from "@tanstack/react-query";
import type { Cursor } from "../api/requests";
import type { ChatMessage, MessagesPage } from "../model/records";

export type ConversationData = InfiniteData<MessagesPage, Cursor>;

/** The cursor of the page before the first one, if older messages exist. */
export function olderCursor(first: MessagesPage): Cursor | undefined {
  const oldest = first.messages[0];
  return first.hasMoreBefore && oldest ? { before: oldest.id } : undefined;
}

/** The cursor of the page after the last one, if newer messages exist. */
export function newerCursor(last: MessagesPage): Cursor | undefined {
  const newest = last.messages.at(-1);
  return last.hasMoreAfter && newest ? { after: newest.id } : undefined;
}

/** Every message once (a later page's copy wins), by sending time, then id. */
export function flattenConversation(data: ConversationData | undefined): ChatMessage[] {
  if (!data) return [];
  const byId = new Map<number, ChatMessage>();
  for (const page of data.pages) for (const m of page.messages) byId.set(m.id, m);
  return [...byId.values()].sort((a, b) => {
    const at = a.created_at ?? "";
    const bt = b.created_at ?? "";
    return at < bt ? -1 : at > bt ? 1 : a.id - b.id;
  });
}

export function isAtLatest(data: ConversationData | undefined): boolean {
  const last = data?.pages.at(-1);
  return last !== undefined && !last.hasMoreAfter;
}
