import { Link } from "@tanstack/react-router";
import { type KeyboardEvent, type MouseEvent, memo } from "react";
import { relativeTime } from "../../foundation/model/display";
import { moreMenuAnchor, type Point } from "../../foundation/ui/ContextMenu";
import { Avatar, CountBadge, MemberName } from "../../foundation/ui/elements";
import type { ChatGroup } from "../model/records";
import { listPreview } from "../model/texts";
import { LevelMarkIcon, levelMark } from "./levels";
import type { OutboxMark } from "./rowState";

export interface GroupRowProps {
  group: ChatGroup;
  open: boolean;
  /** The row the list's single tab stop sits on. */
  tabStop: boolean;
  locallyMuted: boolean;
  outbox: OutboxMark | undefined;
  myId: number | null;
  now: Date;
  onMenu: (group: ChatGroup, anchor: Point) => void;
}

function Preview({ group, outbox, myId }: Pick<GroupRowProps, "group" | "outbox" | "myId">) {
  if (outbox === "failed") return <span className="qm-group-preview qm-group-failed">Message not sent</span>;
  if (outbox === "sending") return <span className="qm-group-preview">Sending…</span>;
  const preview = listPreview(group.latest_message, myId);
  if (!preview) {
    return (
      <span className="qm-group-preview">
        <bdi className="qm-group-preview-text">
          {group.description?.trim() ? group.description : "No messages yet"}
        </bdi>
      </span>
    );
  }
  return (
    <span className="qm-group-preview">
      {preview.label !== null && (
        <>
          <MemberName name={preview.label} hasCrestPass={preview.crown} />
          <span className="qm-group-colon">: </span>
        </>
      )}
      <bdi
        className={["qm-group-preview-text", group.latest_message?.is_deleted && "qm-group-deleted"]
          .filter(Boolean)
          .join(" ")}
      >
        {preview.text}
      </bdi>
    </span>
  );
}

/** One group of the list: a link to its conversation, with its menu behind right-click and More. */
export const GroupRow = memo(function GroupRow({
  group,
  open,
  tabStop,
  locallyMuted,
  outbox,
  myId,
  now,
  onMenu,
}: GroupRowProps) {
  const time = relativeTime(group.latest_message?.created_at ?? group.updated_at, now);
  const unread = group.unread_count > 0;
  const tabIndex = tabStop ? 0 : -1;

  function onContextMenu(e: MouseEvent) {
    e.preventDefault();
    onMenu(group, { x: e.clientX, y: e.clientY });
  }

  function onKeyDown(e: KeyboardEvent<HTMLAnchorElement>) {
    if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      const r = e.currentTarget.getBoundingClientRect();
      onMenu(group, { x: r.left + 16, y: r.bottom - 8 });
    }
  }

  return (
    <li
      className={["qm-group-row", open && "qm-group-row-open"].filter(Boolean).join(" ")}
      data-group-id={group.id}
    >
      <Link
        to="/chat/$groupId"
        params={{ groupId: String(group.id) }}
        className="qm-group-link"
        aria-current={open ? "page" : undefined}
        tabIndex={tabIndex}
        onContextMenu={onContextMenu}
        onKeyDown={onKeyDown}
      >
        <span className="qm-group-picture" aria-hidden="true">
          <Avatar src={group.icon_url} name={group.name} size="md" square />
        </span>
        <span className="qm-group-main">
          <span className="qm-group-top">
            <bdi className={["qm-group-name", unread && "qm-group-name-unread"].filter(Boolean).join(" ")}>
              {group.name}
            </bdi>
            <LevelMarkIcon mark={levelMark(group.notification_level, locallyMuted)} mutedLabel="Muted" />
            <span className="qm-group-time">{time}</span>
          </span>
          <span className="qm-group-bottom">
            <Preview group={group} outbox={outbox} myId={myId} />
            {unread && (
              <span className="qm-group-unread">
                <span aria-hidden="true">
                  <CountBadge count={group.unread_count} />
                </span>
                <span className="qm-chat-sr">
                  {group.unread_count === 1
                    ? ", 1 unread message"
                    : `, ${group.unread_count} unread messages`}
                </span>
              </span>
            )}
          </span>
        </span>
      </Link>
      <button
        type="button"
        className="qm-group-more"
        aria-label={`More actions for ${group.name}`}
        aria-haspopup="menu"
        tabIndex={tabIndex}
        onClick={(e) => onMenu(group, moreMenuAnchor(e.currentTarget))}
      >
        <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
          <circle cx="5" cy="12" r="2" fill="currentColor" />
          <circle cx="12" cy="12" r="2" fill="currentColor" />
          <circle cx="19" cy="12" r="2" fill="currentColor" />
        </svg>
      </button>
    </li>
  );
});
