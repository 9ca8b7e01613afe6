import { useMemo } from "react";
import type { UnreadGroup } from "../../desktop/bridge/protocol";
import type { ChatGroup } from "../model/records";
import { useAllGroups } from "./groupList";

/** The groups with unread messages, in the list's order, as the tray lists them. */
export function unreadGroups(
  groups: readonly Pick<ChatGroup, "id" | "name" | "unread_count">[],
): UnreadGroup[] {
  return groups
    .filter((g) => g.unread_count > 0)
    .map((g) => ({ id: g.id, name: g.name, unread: g.unread_count }));
}

export function unreadTotal(groups: readonly UnreadGroup[]): number {
  return groups.reduce((sum, g) => sum + g.unread, 0);
}

/** The member's groups with unread messages, following the group list. */
export function useUnreadGroups(): UnreadGroup[] {
  const groups = useAllGroups();
  return useMemo(() => unreadGroups(groups), [groups]);
}
