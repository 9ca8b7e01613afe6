// How conversations shrink in the offline copy of the cache: the most recently updated ones, each
// cut to one page of its newest messages, so a restart shows recent chat at once.
import {
  isPagedData,
  type SnapshotEntry,
  type SnapshotTrim,
  withData,
} from "../../foundation/api/persistTrim";
import type { MessagesPage } from "../model/records";
import { type ConversationData, isAtLatest } from "./pages";

/** Shaped as a conversation page: read-back data is checked before anything relies on it. */
function isPage(page: unknown): page is MessagesPage {
  if (typeof page !== "object" || page === null) return false;
  const p = page as Partial<MessagesPage>;
  return (
    Array.isArray(p.messages) && typeof p.hasMoreBefore === "boolean" && typeof p.hasMoreAfter === "boolean"
  );
}

function conversationOf(data: unknown): ConversationData | null {
  return isPagedData(data) && data.pages.every(isPage) ? (data as ConversationData) : null;
}

/** The conversation as one newest page of at most `keep` messages, loaded as the newest page is. */
function lastMessages(data: ConversationData, keep: number): ConversationData {
  const all = data.pages.flatMap((p) => p.messages);
  const messages = all.slice(Math.max(0, all.length - keep));
  // Without the service's paging figures: they described the pages cut away.
  const page: MessagesPage = {
    messages,
    hasMoreBefore: messages.length < all.length || data.pages[0].hasMoreBefore,
    hasMoreAfter: false,
  };
  return { pages: [page], pageParams: [{}] };
}

/** A restored message is at least a record with a numeric id, as the service's always are. */
function isMessage(message: unknown): boolean {
  if (typeof message !== "object" || message === null) return false;
  const id = (message as { id?: unknown }).id;
  return typeof id === "number" && Number.isFinite(id);
}

export const conversationTrim: SnapshotTrim = {
  family: "messages",
  trim(entries, scale) {
    const conversations = Math.floor(12 * scale);
    const keep = Math.max(20, Math.floor(150 * scale));
    // The most recently updated first; one scrolled back among them is left out, not replaced.
    const recent = [...entries]
      .sort((a, b) => b.state.dataUpdatedAt - a.state.dataUpdatedAt)
      .slice(0, conversations);
    const out: SnapshotEntry[] = [];
    for (const entry of recent) {
      const data = conversationOf(entry.state.data);
      if (data && isAtLatest(data)) out.push(withData(entry, lastMessages(data, keep)));
    }
    return out;
  },
  accepts: (data) => {
    const pages = conversationOf(data)?.pages;
    return pages !== undefined && pages.length > 0 && pages.every((p) => p.messages.every(isMessage));
  },
};
