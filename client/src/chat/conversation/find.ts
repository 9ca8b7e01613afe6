// Searching the loaded messages of a conversation.
import { plainText } from "../model/mentions";
import type { ChatMessage } from "../model/records";

/**
 * Ids of the messages whose shown text or transcript holds the query, ignoring letter case, in
 * timeline order. Mentions count by the name shown, never by the token around it.
 */
export function findMatches(messages: readonly ChatMessage[], query: string): number[] {
  const q = query.trim().toLocaleLowerCase();
  if (q === "") return [];
  const ids: number[] = [];
  for (const m of messages) {
    if (m.is_deleted) continue;
    if (
      plainText(m.content).toLocaleLowerCase().includes(q) ||
      (m.transcript ?? "").toLocaleLowerCase().includes(q)
    ) {
      ids.push(m.id);
    }
  }
  return ids;
}

/** The status beside the field: the newest match is 1, older ones count up. */
export function findStatus(query: string, matches: number, current: number | null): string {
  if (query.trim() === "") return "";
  if (matches === 0 || current === null) return "No matches";
  return `${matches - current} of ${matches}`;
}

/** The next older match (Enter), wrapping to the newest. */
export function olderMatch(matches: number, current: number | null): number | null {
  if (matches === 0) return null;
  if (current === null) return matches - 1;
  return (current - 1 + matches) % matches;
}

/** The next newer match (Shift+Enter), wrapping to the oldest. */
export function newerMatch(matches: number, current: number | null): number | null {
  if (matches === 0) return null;
  if (current === null) return matches - 1;
  return (current + 1) % matches;
}
