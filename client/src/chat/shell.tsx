// What chat adds to the signed-in shell; the app's composition root decides where each goes.
import { useStore } from "../foundation/session/useStore";
import type { PageLink } from "../foundation/shell/palette";
import type { SidebarEntry, TrayPart } from "../foundation/shell/parts";
import { sidebarIcon } from "../foundation/shell/sidebarIcon";
import { alertPrefs, isPaused } from "./alerts/alertPrefs";
import { unreadTotal, useUnreadGroups } from "./groups/unread";
import { useAllOutbox } from "./outbox/instance";
import { outboxStatus } from "./outbox/status";

export const chatEntry: SidebarEntry = {
  label: "Chat",
  to: "/chat",
  key: "2",
  icon: sidebarIcon("M4 5h16v11H9l-5 4z"),
  useBadge: () => unreadTotal(useUnreadGroups()),
  useStatus: () => outboxStatus(useAllOutbox()),
};

export const chatPage: PageLink = { label: "Chat", hint: null, href: "/chat" };

/** Unread messages and the groups holding them, and whether alerts are paused. */
export const chatTray: TrayPart = {
  name: "chat",
  useShare() {
    const groups = useUnreadGroups();
    const paused = useStore(alertPrefs, () => isPaused(alertPrefs.get(), Date.now()));
    return { count: unreadTotal(groups), groups, paused };
  },
};
