import { Link, useCanGoBack, useRouter, useRouterState } from "@tanstack/react-router";
import { type ReactNode, type RefObject, useEffect, useRef } from "react";
import { isDesktop } from "../../desktop/bridge";
import type { MeResult } from "../model/records";
import { Avatar, CountBadge } from "../ui/elements";
import type { SidebarEntry } from "./parts";
import { isMac, withMod } from "./platform";
import { sidebarIcon } from "./sidebarIcon";

/** Active for its own path and below it, and wherever the entry says it also is. */
export function isActive(entry: Pick<SidebarEntry, "to" | "alsoActive">, pathname: string): boolean {
  if (pathname === entry.to || pathname.startsWith(`${entry.to}/`)) return true;
  return entry.alsoActive?.(pathname) ?? false;
}

export function navTooltip(entry: Pick<SidebarEntry, "label" | "key">, mac: boolean = isMac): string {
  return `${entry.label} (${withMod(entry.key, mac)})`;
}

const noBadge = () => 0;
const noStatus = () => null;

/** Beside the item's icon, never over it; "99+" is set tighter so it stays inside the sidebar. */
function SidebarBadge({ count }: { count: number }) {
  if (!(count > 0)) return null;
  return (
    <span className={["qm-sidebar-badge", count > 99 && "qm-sidebar-badge-wide"].filter(Boolean).join(" ")}>
      <CountBadge count={count} />
    </span>
  );
}

function EntryLink({
  entry,
  pathname,
  onWelcome,
}: {
  entry: SidebarEntry;
  pathname: string;
  onWelcome: boolean;
}) {
  // One entry per component, so its badge hook always runs in the same place.
  const useBadge = entry.useBadge ?? noBadge;
  const count = useBadge();
  const useStatus = entry.useStatus ?? noStatus;
  const status = useStatus();
  const tip = navTooltip(entry) + (status?.suffix ?? "");
  const active = isActive(entry, pathname);
  return (
    <Link
      to={entry.to}
      className={["qm-sidebar-item", active && "qm-sidebar-item-active"].filter(Boolean).join(" ")}
      title={tip}
      aria-label={tip}
      aria-current={active ? "page" : undefined}
      tabIndex={onWelcome ? -1 : undefined}
    >
      {entry.icon}
      <span className="qm-sidebar-label">{entry.label}</span>
      <SidebarBadge count={count} />
      {status && <span className={`qm-sidebar-dot qm-sidebar-dot-${status.tone}`} aria-hidden="true" />}
    </Link>
  );
}

export function Sidebar({
  entries,
  me,
  onWelcome,
  popoverOpen,
  setPopoverOpen,
}: {
  entries: readonly SidebarEntry[];
  me: MeResult;
  onWelcome: boolean;
  popoverOpen: boolean;
  setPopoverOpen: (open: boolean) => void;
}) {
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const router = useRouter();
  const canGoBack = useCanGoBack();
  const bell = useRef<HTMLButtonElement>(null);
  const dim = onWelcome ? "qm-sidebar-dimmed" : undefined;
  return (
    <nav
      className={["qm-sidebar", isDesktop && isMac && "qm-sidebar-mac"].filter(Boolean).join(" ")}
      data-drag-region={isDesktop || undefined}
      aria-label="Main"
    >
      <Link to="/home" className="qm-sidebar-logo" aria-label="Quillmere" title="Quillmere">
        <img src="/crown.svg" alt="" width={28} height={28} />
      </Link>
      <div className="qm-sidebar-history">
        <button
          type="button"
          className="qm-sidebar-arrow"
          aria-label="Back"
          title={`Back (${isMac ? "⌘[" : "Alt+←"})`}
          disabled={onWelcome || !canGoBack}
          onClick={() => router.history.back()}
        >
          ‹
        </button>
        <button
          type="button"
          className="qm-sidebar-arrow"
          aria-label="Forward"
          title={`Forward (${isMac ? "⌘]" : "Alt+→"})`}
          disabled={onWelcome}
          onClick={() => router.history.forward()}
        >
          ›
        </button>
      </div>
      <div
        className={["qm-sidebar-items", dim].filter(Boolean).join(" ")}
        aria-disabled={onWelcome || undefined}
      >
        {entries.map((entry) => (
          <EntryLink key={entry.to} entry={entry} pathname={pathname} onWelcome={onWelcome} />
        ))}
      </div>
      <div
        className={["qm-sidebar-bottom", dim].filter(Boolean).join(" ")}
        aria-disabled={onWelcome || undefined}
      >
        <button
          ref={bell}
          type="button"
          className={[
            "qm-sidebar-item",
            "qm-sidebar-bell",
            (popoverOpen || pathname === "/notifications") && "qm-sidebar-item-active",
          ]
            .filter(Boolean)
            .join(" ")}
          aria-label="Notifications"
          title="Notifications"
          aria-expanded={popoverOpen}
          tabIndex={onWelcome ? -1 : undefined}
          onClick={() => setPopoverOpen(!popoverOpen)}
        >
          {sidebarIcon("M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15zM10 20a2 2 0 0 0 4 0")}
          <SidebarBadge count={me.unread_count} />
        </button>
        {popoverOpen && (
          <NotificationsPopover bell={bell} onClose={() => setPopoverOpen(false)}>
            <Link to="/notifications" onClick={() => setPopoverOpen(false)} className="qm-link">
              See all notifications
            </Link>
          </NotificationsPopover>
        )}
        <Link
          to="/settings"
          className={["qm-sidebar-settings", pathname.startsWith("/settings") && "qm-sidebar-item-active"]
            .filter(Boolean)
            .join(" ")}
          title={`Settings (${withMod(",")})`}
          aria-label={`Settings (${withMod(",")})`}
          tabIndex={onWelcome ? -1 : undefined}
        >
          <Avatar src={me.user.profile_image_url} name={me.user.name} size="sm" />
        </Link>
      </div>
    </nav>
  );
}

/**
 * Closes on Esc (giving the focus back to the bell) and on a press anywhere outside it; a press
 * on the bell is left to the bell, which toggles.
 */
export function NotificationsPopover({
  bell,
  onClose,
  children,
}: {
  bell: RefObject<HTMLElement | null>;
  onClose: () => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    function onKey(e: KeyboardEvent) {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      close.current();
      bell.current?.focus();
    }
    function onPress(e: PointerEvent) {
      const target = e.target as Node | null;
      if (box.current?.contains(target) || bell.current?.contains(target)) return;
      close.current();
    }
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPress, true);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPress, true);
    };
  }, [bell]);

  return (
    <div ref={box} className="qm-notifications-popover" role="dialog" aria-label="Notifications">
      {children}
    </div>
  );
}
