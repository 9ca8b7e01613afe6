import { useQuery } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { isDesktop } from "../../desktop/bridge";
import { ContextMenu, moreMenuAnchor, type Point } from "../../foundation/ui/ContextMenu";
import { Avatar } from "../../foundation/ui/elements";
import { useGroupList } from "../groups/groupList";
import { BackIcon, PanelIcon, SearchIcon } from "../list/icons";
import { LevelIcon, LevelMarkIcon, levelLabel, levelMark, levelMenuItems } from "../list/levels";
import { unmuteGroup, useMutedGroups } from "../list/rowState";
import type { ChatGroup } from "../model/records";
import { setGroupLevel } from "../timeline/actions";
import { allGroups, groupQuery, needsGroupQuery } from "../timeline/queries";
import { typingLine } from "../typing/typingLine";
import { useTypingRoster } from "../typing/typingRoster";
import { GroupInfoDialog } from "./GroupInfoDialog";

/** The group as the full list has it, else its own entry once the whole list has loaded without it. */
export function useShownGroup(groupId: number): ChatGroup | null {
  const full = useGroupList();
  const listed = useMemo(() => allGroups(full.data).find((g) => g.id === groupId), [full.data, groupId]);
  const single = useQuery(groupQuery(groupId, listed === undefined && needsGroupQuery(full, groupId)));
  return listed ?? single.data ?? null;
}

export type PaneButton = { kind: "show" | "back"; onClick: () => void } | null;

export function ConversationHeader({
  groupId,
  paneButton,
  findOpen,
  onFind,
}: {
  groupId: number;
  paneButton: PaneButton;
  findOpen: boolean;
  onFind: () => void;
}) {
  const group = useShownGroup(groupId);
  const muted = useMutedGroups().has(groupId);
  const typists = useTypingRoster(groupId);
  const typing = typingLine(typists.map((t) => t.name));
  const [menu, setMenu] = useState<Point | null>(null);
  const [info, setInfo] = useState(false);

  const level = group?.notification_level ?? "all";
  const mark = levelMark(level, muted);
  const choose = (next: typeof level) => {
    if (next !== level) void setGroupLevel(groupId, next, level);
  };

  return (
    <header className="qm-header-head" data-drag-region={isDesktop || undefined}>
      {paneButton && (
        <button
          type="button"
          className="qm-button qm-button-ghost qm-chat-icon-button"
          aria-label={paneButton.kind === "show" ? "Show groups" : "Back to groups"}
          title={paneButton.kind === "show" ? "Show groups" : "Back to groups"}
          onClick={paneButton.onClick}
        >
          {paneButton.kind === "show" ? <PanelIcon /> : <BackIcon />}
        </button>
      )}
      {group ? (
        <button
          type="button"
          className="qm-header-group"
          aria-label={`${group.name}: group info`}
          title="Group info"
          onClick={() => setInfo(true)}
        >
          <span aria-hidden="true" className="qm-header-picture">
            <Avatar src={group.icon_url} name={group.name} size="sm" square />
          </span>
          <span className="qm-header-titles">
            <span className="qm-header-name-line">
              <bdi className="qm-header-name">{group.name}</bdi>
              <LevelMarkIcon mark={mark} mutedLabel="Notifications off" />
            </span>
            {typing === null && group.description?.trim() && (
              <bdi className="qm-header-sub">{group.description}</bdi>
            )}
            <span className="qm-header-sub qm-header-typing" aria-live="polite">
              {typing}
            </span>
          </span>
        </button>
      ) : (
        <span className="qm-header-placeholder" aria-hidden="true" />
      )}
      <span className="qm-header-actions">
        <button
          type="button"
          className="qm-button qm-button-ghost qm-chat-icon-button"
          aria-label={`Notifications for this group: ${levelLabel(level)}`}
          title="Notifications for this group"
          aria-haspopup="menu"
          disabled={group === null}
          onClick={(e) => setMenu(moreMenuAnchor(e.currentTarget))}
        >
          <LevelIcon mark={mark} />
        </button>
        <button
          type="button"
          className="qm-button qm-button-ghost qm-chat-icon-button"
          aria-label="Search this conversation"
          title="Search this conversation"
          aria-expanded={findOpen}
          onClick={onFind}
        >
          <SearchIcon size={18} />
        </button>
      </span>
      {menu && (
        <ContextMenu
          anchor={menu}
          label="Notifications for this group"
          onClose={() => setMenu(null)}
          items={levelMenuItems(level, muted, choose, () => unmuteGroup(groupId))}
        />
      )}
      {group && (
        <GroupInfoDialog
          open={info}
          onClose={() => setInfo(false)}
          group={group}
          level={level}
          locallyMuted={muted}
          onLevel={choose}
          onUnmute={() => unmuteGroup(groupId)}
        />
      )}
    </header>
  );
}
