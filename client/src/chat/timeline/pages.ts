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
  // Pages loaded by cursor follow each other: their messages, taken in turn, are already in
  // order. Checking that is one pass; sorting through a map is redone for every page that
  // arrives while a long conversation is scrolled, over every message loaded so far.
  const joined: ChatMessage[] = [];
  for (const page of data.pages) for (const m of page.messages) joined.push(m);
  if (inOrder(joined)) return joined;
  const byId = new Map<number, ChatMessage>();
  for (const m of joined) byId.set(m.id, m);
  return [...byId.values()].sort((a, b) => {
    const at = a.created_at ?? "";
    const bt = b.created_at ?? "";
    return at < bt ? -1 : at > bt ? 1 : a.id - b.id;
  });
}

/** Ids rising and sending times never falling: sorted, and no id twice. */
function inOrder(messages: readonly ChatMessage[]): boolean {
  for (let i = 1; i < messages.length; i++) {
    const a = messages[i - 1] as ChatMessage;
    const b = messages[i] as ChatMessage;
    if (!(a.id < b.id) || (a.created_at ?? "") > (b.created_at ?? "")) return false;
  }
  return true;
}

export function isAtLatest(data: ConversationData | undefined): boolean {
  const last = data?.pages.at(-1);
  return last !== undefined && !last.hasMoreAfter;
}
