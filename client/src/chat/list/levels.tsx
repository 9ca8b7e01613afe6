// How a group's notification level and this computer's mute list show, and the menu items that
// change them. The list rows and the conversation header share these.
import type { MenuItem } from "../../foundation/ui/ContextMenu";
import { type NotificationLevel, notificationLevelOptions } from "../model/records";
import { AtIcon, BellIcon, MutedIcon } from "./icons";

export type LevelMark = "muted" | "mentions" | null;

/** One mark, whichever of the level and the local mute list silences the group. */
export function levelMark(level: NotificationLevel, locallyMuted: boolean): LevelMark {
  if (level === "none" || locallyMuted) return "muted";
  return level === "mentions" ? "mentions" : null;
}

export function levelLabel(level: NotificationLevel): string {
  return notificationLevelOptions.find((o) => o.value === level)?.label ?? "All messages";
}

export function LevelMarkIcon({
  mark,
  mutedLabel,
  size = 14,
}: {
  mark: LevelMark;
  mutedLabel: string;
  size?: number;
}) {
  if (mark === null) return null;
  const label = mark === "muted" ? mutedLabel : "Mentions only";
  return (
    <span className="qm-level-mark" role="img" aria-label={label} title={label}>
      {mark === "muted" ? <MutedIcon size={size} /> : <AtIcon size={size} />}
    </span>
  );
}

/** The bell button's icon for a level. */
export function LevelIcon({ mark, size = 18 }: { mark: LevelMark; size?: number }) {
  if (mark === "muted") return <MutedIcon size={size} />;
  if (mark === "mentions") return <AtIcon size={size} />;
  return <BellIcon size={size} />;
}

export const unmuteLabel = "Unmute alerts on this computer";

/** The three levels, the current one checked; choosing another runs `choose`. */
export function levelItems(
  current: NotificationLevel,
  choose: (level: NotificationLevel) => void,
  separatorFirst: boolean,
): MenuItem[] {
  return notificationLevelOptions.map((o, i) => ({
    label: separatorFirst ? `Notify: ${o.label}` : o.label,
    checked: o.value === current,
    separator: separatorFirst && i === 0,
    onSelect: () => {
      if (o.value !== current) choose(o.value);
    },
  }));
}

export interface GroupMenuActions {
  open(): void;
  markRead(): void;
  setLevel(level: NotificationLevel): void;
  unmute(): void;
}

/** A row's menu: open, mark read, the levels, and unmuting when this computer mutes the group. */
export function groupMenuItems(
  group: { unread_count: number; notification_level: NotificationLevel },
  locallyMuted: boolean,
  actions: GroupMenuActions,
): MenuItem[] {
  const items: MenuItem[] = [
    { label: "Open", onSelect: actions.open },
    { label: "Mark as read", onSelect: actions.markRead, disabled: group.unread_count <= 0 },
    ...levelItems(group.notification_level, actions.setLevel, true),
  ];
  if (locallyMuted) items.push({ label: unmuteLabel, onSelect: actions.unmute });
  return items;
}

/** The header's bell menu: the levels, then unmuting after a line. */
export function levelMenuItems(
  current: NotificationLevel,
  locallyMuted: boolean,
  choose: (level: NotificationLevel) => void,
  unmute: () => void,
): MenuItem[] {
  const items = levelItems(current, choose, false);
  if (locallyMuted) items.push({ label: unmuteLabel, onSelect: unmute, separator: true });
  return items;
}
