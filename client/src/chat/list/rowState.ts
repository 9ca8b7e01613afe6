// What a group row shows beside the group itself: this computer's mute list and the outbox.
import { useMemo } from "react";
import { useStore } from "../../foundation/session/useStore";
import { alertPrefs } from "../alerts/alertPrefs";
import type { OutboxEntry } from "../outbox/entries";
import { useAllOutbox } from "../outbox/instance";

export type OutboxMark = "failed" | "sending";

/** Per group: failed when any of its entries failed, else sending when it has entries. */
export function outboxMarks(
  entries: readonly Pick<OutboxEntry, "groupId" | "status">[],
): Map<number, OutboxMark> {
  const marks = new Map<number, OutboxMark>();
  for (const e of entries) {
    if (e.status === "error") marks.set(e.groupId, "failed");
    else if (!marks.has(e.groupId)) marks.set(e.groupId, "sending");
  }
  return marks;
}

export function useOutboxMarks(): Map<number, OutboxMark> {
  const entries = useAllOutbox();
  return useMemo(() => outboxMarks(entries), [entries]);
}

export function useMutedGroups(): ReadonlySet<number> {
  const muted = useStore(alertPrefs, () => alertPrefs.get().mutedGroups);
  return useMemo(() => new Set(muted), [muted]);
}

/** Takes the group off this computer's mute list; nothing adds it back. */
export function unmuteGroup(groupId: number): void {
  if (alertPrefs.get().mutedGroups.includes(groupId)) alertPrefs.toggleMute(groupId);
}
