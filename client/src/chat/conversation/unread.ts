// Where the member's unread messages begin, decided once per opened conversation.
import type { ChatMessage } from "../model/records";

/** How many were unread when the view looked, and whether that count came from the service. */
export interface UnreadSnapshot {
  count: number;
  fresh: boolean;
}

/** At most this many pages are loaded to find where the unread messages begin. */
export const maxPagesForDivider = 6;

function fromOthers(messages: readonly ChatMessage[], myId: number | null): ChatMessage[] {
  return messages.filter((m) => m.user.id !== myId);
}

/**
 * The message the "New messages" divider stands before: the n-th newest from other members, or
 * the oldest of them when fewer are loaded. None when nothing is unread.
 */
export function dividerFor(
  messages: readonly ChatMessage[],
  myId: number | null,
  count: number,
): number | null {
  if (!(count > 0)) return null;
  const others = fromOthers(messages, myId);
  if (others.length === 0) return null;
  const at = Math.max(0, others.length - Math.floor(count));
  return (others[at] as ChatMessage).id;
}

export interface FinalInputs {
  /** The view was opened at a message. */
  targetGiven: boolean;
  count: number;
  messages: readonly ChatMessage[];
  myId: number | null;
  hasOlder: boolean;
  olderFailed: boolean;
  pagesLoaded: number;
}

/**
 * Whether an older page must be loaded before the final snapshot: more are unread than the loaded
 * messages from others, and there is an older page that can still be had.
 */
export function needsOlderPage(i: FinalInputs): boolean {
  return (
    !i.targetGiven &&
    i.count > fromOthers(i.messages, i.myId).length &&
    i.hasOlder &&
    !i.olderFailed &&
    i.pagesLoaded < maxPagesForDivider
  );
}
