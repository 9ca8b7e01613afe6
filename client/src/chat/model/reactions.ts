import type { Reaction } from "./records";

export function myReaction(reactions: readonly Reaction[], myId: number): string | null {
  return reactions.find((r) => r.user_ids.includes(myId))?.emoji ?? null;
}

/** The reactions after the member's change: at most one reaction per member, most used first. */
export function applyMyReaction(
  reactions: readonly Reaction[],
  myId: number,
  emoji: string | null,
): Reaction[] {
  const next: Reaction[] = [];
  for (const r of reactions) {
    if (!r.user_ids.includes(myId)) {
      if (r.count > 0) next.push(r);
      continue;
    }
    const count = Math.max(0, r.count - 1);
    if (count > 0) next.push({ ...r, count, user_ids: r.user_ids.filter((id) => id !== myId) });
  }
  if (emoji !== null) {
    const at = next.findIndex((r) => r.emoji === emoji);
    const held = next[at];
    if (held) next[at] = { ...held, count: held.count + 1, user_ids: [...held.user_ids, myId] };
    else next.push({ emoji, count: 1, user_ids: [myId] });
  }
  // Array sort is stable: equal counts keep their order.
  return next.sort((a, b) => b.count - a.count);
}
