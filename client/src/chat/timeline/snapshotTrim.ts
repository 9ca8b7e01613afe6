// How conversations shrink in the offline copy of the cache: the most recently updated ones, each
// cut to one page of its newest messages, so a restart shows recent chat at once.
import {
  isPagedData,
  type SnapshotEntry,
  type SnapshotTrim,
  withData,
} from "../../foundation/api/persistTrim";

// The fields of a cached conversation page this needs; the full records live with the chat model.
interface SavedPage {
  messages: unknown[];
  hasMoreBefore: boolean;
  hasMoreAfter: boolean;
  missingTarget?: boolean;
}

function isSavedPage(page: unknown): page is SavedPage {
  if (typeof page !== "object" || page === null) return false;
  const p = page as Partial<SavedPage>;
  return (
    Array.isArray(p.messages) && typeof p.hasMoreBefore === "boolean" && typeof p.hasMoreAfter === "boolean"
  );
}

function pagesOf(data: unknown): SavedPage[] | null {
  return isPagedData(data) && data.pages.every(isSavedPage) ? (data.pages as SavedPage[]) : null;
}

/** Reaches the newest page: its last page says nothing newer exists. */
function atLatest(pages: SavedPage[]): boolean {
  return pages.length > 0 && !pages[pages.length - 1].hasMoreAfter;
}

/** The conversation as one newest page of at most `keep` messages, loaded as the newest page is. */
function lastMessages(pages: SavedPage[], keep: number): { pages: SavedPage[]; pageParams: object[] } {
  const all = pages.flatMap((p) => p.messages);
  const messages = all.slice(Math.max(0, all.length - keep));
  const page: SavedPage = {
    messages,
    hasMoreBefore: messages.length < all.length || pages[0].hasMoreBefore,
    hasMoreAfter: false,
  };
  return { pages: [page], pageParams: [{}] };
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
      const pages = pagesOf(entry.state.data);
      if (pages && atLatest(pages)) out.push(withData(entry, lastMessages(pages, keep)));
    }
    return out;
  },
  accepts: (data) => {
    const pages = pagesOf(data);
    return pages !== null && pages.length > 0 && pages.every((p) => p.messages.every(isMessage));
  },
};

/** A restored message is at least a record with a numeric id, as the service's always are. */
function isMessage(message: unknown): boolean {
  return (
    typeof message === "object" &&
    message !== null &&
    typeof (message as { id?: unknown }).id === "number" &&
    Number.isFinite((message as { id: number }).id)
  );
}
