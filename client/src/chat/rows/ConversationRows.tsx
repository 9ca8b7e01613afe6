import { useCallback, useMemo, useRef, useState } from "react";
import { ContextMenu, type MenuItem, type Point } from "../../foundation/ui/ContextMenu";
import { ConfirmDialog } from "../../foundation/ui/Dialog";
import { plainText } from "../model/mentions";
import { myReaction } from "../model/reactions";
import type { ChatMessage } from "../model/records";
import { ReportDialog } from "../moderation/ReportDialog";
import type { Report, ReportTarget } from "../moderation/reportContent";
import type { OutboxEntry } from "../outbox/entries";
import { type RowActions, RowsContext, type RowsEnv } from "./env";
import { layoutSections, senderNames } from "./layout";
import { MessageRow } from "./MessageRow";
import { type MenuAction, messageMenuItems } from "./menu";
import { OutboxRow } from "./OutboxRow";
import { ReactionPicker, type Rect } from "./ReactionPicker";
import "./rows.css";

export interface ConversationRowsProps {
  myId: number | null;
  /** The drawn messages, oldest first. */
  messages: readonly ChatMessage[];
  /** The first unread message: the "New messages" divider goes right before it. */
  dividerId?: number | null;
  /** The message to flash (it was jumped to). */
  highlightId?: number | null;
  /** This group's outbox entries; drawn after the messages, so only pass them at the latest page. */
  outbox?: readonly OutboxEntry[];
  actions: RowActions;
  /** Sends a report; the service's by default. */
  sendReport?: (report: Report) => Promise<void>;
  /** The message being edited, so deleting it closes the edit. */
  editingId?: number | null;
  /** For day labels; now by default. */
  today?: Date;
}

type Picker = { message: ChatMessage; anchor: Rect; opener: HTMLElement | null };
type Menu = { message: ChatMessage; mine: boolean; anchor: Point };

function rectOf(el: Element): Rect {
  const r = el.getBoundingClientRect();
  return { top: r.top, left: r.left, bottom: r.bottom, right: r.right };
}

/** Keeps the map it had while the names are the same, so rows are not drawn again for nothing. */
function useStableNames(messages: readonly ChatMessage[]): ReadonlyMap<number, string> {
  const held = useRef<Map<number, string>>(new Map());
  return useMemo(() => {
    const next = senderNames(messages);
    const old = held.current;
    if (next.size === old.size && [...next].every(([id, name]) => old.get(id) === name)) return old;
    held.current = next;
    return next;
  }, [messages]);
}

/**
 * A conversation's rows: day sections with their sticky labels, runs, the unread divider, the
 * outbox entries, and the menu, reaction picker, delete confirmation and report dialog they open.
 */
export function ConversationRows({
  myId,
  messages,
  dividerId = null,
  highlightId = null,
  outbox = [],
  actions,
  sendReport,
  editingId = null,
  today,
}: ConversationRowsProps) {
  const [menu, setMenu] = useState<Menu | null>(null);
  const [picker, setPicker] = useState<Picker | null>(null);
  const [deleting, setDeleting] = useState<ChatMessage | null>(null);
  const [report, setReport] = useState<ReportTarget | null>(null);
  const names = useStableNames(messages);
  const sections = useMemo(
    () => layoutSections(messages, myId, dividerId, today),
    [messages, myId, dividerId, today],
  );

  // Rows keep one context value while the screen's callbacks change: they read the newest here.
  const latest = useRef({ actions, editingId });
  latest.current = { actions, editingId };
  const stableActions = useMemo<RowActions>(
    () =>
      new Proxy({} as RowActions, {
        get: (_, key: keyof RowActions) => latest.current.actions[key],
      }),
    [],
  );

  const openMenu = useCallback((message: ChatMessage, mine: boolean, anchor: Point) => {
    setPicker(null);
    setMenu({ message, mine, anchor });
  }, []);
  const openPicker = useCallback((message: ChatMessage, anchor: HTMLElement) => {
    setMenu(null);
    setPicker({ message, anchor: rectOf(anchor), opener: anchor });
  }, []);

  const env = useMemo<RowsEnv>(
    () => ({ myId, names, actions: stableActions, openMenu, openPicker }),
    [myId, names, stableActions, openMenu, openPicker],
  );

  function run(action: MenuAction, message: ChatMessage) {
    const a = latest.current.actions;
    const name = message.user.name?.trim() ? message.user.name : null;
    switch (action) {
      case "reply":
        return a.reply(message);
      case "react": {
        // Above the message itself, found by its element id.
        const bubble = document.getElementById(`message-${message.id}`)?.querySelector(".qm-bubble");
        if (bubble)
          setPicker({
            message,
            anchor: rectOf(bubble),
            opener: document.activeElement as HTMLElement | null,
          });
        return;
      }
      case "copyText":
        return a.copyText(plainText(message.content), "Text");
      case "copyTranscript":
        return a.copyText(message.transcript ?? "", "Transcript");
      case "openMedia":
        return a.openMedia(message);
      case "saveMedia":
        return a.saveMedia(message);
      case "copyImage":
        return a.copyImage(message);
      case "edit":
        return a.edit(message);
      case "delete":
        return setDeleting(message);
      case "reportMessage":
        return setReport({ content_type: "chat_message", content_id: message.id, label: "message" });
      case "reportUser":
        return setReport({ content_type: "user", content_id: message.user.id, label: name ?? "user" });
      case "block":
        return a.block(message.user.id, name ?? "this user");
    }
  }

  const menuItems: MenuItem[] =
    menu === null
      ? []
      : (messageMenuItems(menu.message, menu.mine) ?? []).map((item) => ({
          label: item.label,
          separator: item.separator,
          destructive: item.destructive,
          onSelect: () => run(item.action, menu.message),
        }));

  return (
    <RowsContext.Provider value={env}>
      <div className="qm-rows">
        {sections.map((section) => (
          <section key={section.key} className="qm-day" aria-label={section.label ?? undefined}>
            {section.label && (
              <div className="qm-day-label">
                <span className="qm-day-pill">{section.label}</span>
              </div>
            )}
            {section.rows.map((row) => (
              <RowWithDivider key={row.message.id} divider={row.message.id === dividerId}>
                <MessageRow
                  row={row}
                  highlighted={row.message.id === highlightId}
                  held={row.message.id === menu?.message.id || row.message.id === picker?.message.id}
                />
              </RowWithDivider>
            ))}
          </section>
        ))}
        {outbox.map((entry) => (
          <OutboxRow key={entry.id} entry={entry} />
        ))}
      </div>
      {menu && menuItems.length > 0 && (
        <ContextMenu
          anchor={menu.anchor}
          items={menuItems}
          onClose={() => setMenu(null)}
          label="Message actions"
        />
      )}
      {picker && (
        <ReactionPicker
          anchor={picker.anchor}
          current={myId === null ? null : myReaction(picker.message.reactions, myId)}
          onPick={(emoji) => void latest.current.actions.react(picker.message, emoji)}
          onClose={(returnFocus) => {
            const opener = picker.opener;
            setPicker(null);
            if (returnFocus && opener?.isConnected) opener.focus({ preventScroll: true });
          }}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={() => {
          const message = deleting;
          setDeleting(null);
          if (!message) return;
          if (latest.current.editingId === message.id) latest.current.actions.closeEdit?.();
          void latest.current.actions.deleteForEveryone(message);
        }}
        title="Delete for everyone?"
        body="Everyone in this group will see “This message was deleted” instead."
        confirmLabel="Delete"
        destructive
      />
      <ReportDialog target={report} onClose={() => setReport(null)} send={sendReport} />
    </RowsContext.Provider>
  );
}

function RowWithDivider({ divider, children }: { divider: boolean; children: React.ReactNode }) {
  if (!divider) return <>{children}</>;
  return (
    <>
      {/* biome-ignore lint/a11y/useSemanticElements: the separator holds its words between two lines, which an hr cannot. */}
      <div id="unread-divider" className="qm-unread-divider" role="separator" aria-label="New messages">
        <span className="qm-unread-line" />
        <span className="qm-unread-text" aria-hidden="true">
          New messages
        </span>
        <span className="qm-unread-line" />
      </div>
      {children}
    </>
  );
}
