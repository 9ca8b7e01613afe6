import { type AlertPrefs, isPaused } from "./alertPrefs";

/** The member's mention token starts with this, whatever name follows. */
function mentions(content: string | null | undefined, myId: number | null | undefined): boolean {
  if (myId === null || myId === undefined || typeof content !== "string") return false;
  return content.includes(`@[${myId}:`);
}

/**
 * Whether a new message from someone else raises a desktop alert. `level` is the group's
 * notification level, or null when the group is not in the loaded list.
 */
export function shouldAlert(
  groupId: number,
  content: string | null | undefined,
  myId: number | null | undefined,
  level: string | null | undefined,
  prefs: AlertPrefs,
  now: number,
): boolean {
  if (!prefs.enabled || isPaused(prefs, now) || level === "none") return false;
  if (prefs.mutedGroups.includes(groupId)) return false;
  if (level === "mentions" || prefs.mode === "mentions") return mentions(content, myId);
  return true;
}
