import { Link, useCanGoBack, useRouter, useRouterState } from "@tanstack/react-router";
import type { ReactNode } from "react";
import { isDesktop } from "../../desktop/bridge";
import type { MeResult } from "../model/records";
import { Avatar, CountBadge } from "../ui/elements";
import { isMac, withMod } from "./platform";

export interface NavItem {
  label: string;
  to: "/home" | "/chat" | "/partners";
  key: string;
  icon: ReactNode;
}

const icon = (d: string) => (
  <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
    <path
      d={d}
      fill="none"
      stroke="currentColor"
      strokeWidth="1.8"
      strokeLinecap="round"
      strokeLinejoin="round"
    />
  </svg>
);

export const navItems: NavItem[] = [
  { label: "Home", to: "/home", key: "1", icon: icon("M3 11.5 12 4l9 7.5M5.5 9.5V20h13V9.5") },
  { label: "Chat", to: "/chat", key: "2", icon: icon("M4 5h16v11H9l-5 4z") },
  { label: "Partners", to: "/partners", key: "3", icon: icon("M4 20V8l8-4 8 4v12M9 20v-6h6v6") },
];

/** Active for its own path and below it; Home also for posts and saved posts. */
export function isActive(item: Pick<NavItem, "to">, pathname: string): boolean {
  if (pathname === item.to || pathname.startsWith(`${item.to}/`)) return true;
  return item.to === "/home" && (pathname.startsWith("/post") || pathname === "/saved");
}

export function navTooltip(item: Pick<NavItem, "label" | "key">, mac: boolean = isMac): string {
  return `${item.label} (${withMod(item.key, mac)})`;
}

export function Sidebar({
  me,
  chatUnread,
  onWelcome,
  popoverOpen,
  setPopoverOpen,
}: {
  me: MeResult;
  chatUnread: number;
  onWelcome: boolean;
  popoverOpen: boolean;
  setPopoverOpen: (open: boolean) => void;
}) {
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const router = useRouter();
  const canGoBack = useCanGoBack();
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
        {navItems.map((item) => {
          const tip = navTooltip(item);
          return (
            <Link
              key={item.to}
              to={item.to}
              className={["qm-sidebar-item", isActive(item, pathname) && "qm-sidebar-item-active"]
                .filter(Boolean)
                .join(" ")}
              title={tip}
              aria-label={tip}
              aria-current={isActive(item, pathname) ? "page" : undefined}
              tabIndex={onWelcome ? -1 : undefined}
            >
              {item.icon}
              <span className="qm-sidebar-label">{item.label}</span>
              {item.to === "/chat" && <CountBadge count={chatUnread} />}
            </Link>
          );
        })}
      </div>
      <div
        className={["qm-sidebar-bottom", dim].filter(Boolean).join(" ")}
        aria-disabled={onWelcome || undefined}
      >
        <button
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
          {icon("M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15zM10 20a2 2 0 0 0 4 0")}
          <CountBadge count={me.unread_count} />
        </button>
        {popoverOpen && (
          <div className="qm-notifications-popover" role="dialog" aria-label="Notifications">
            <Link to="/notifications" onClick={() => setPopoverOpen(false)} className="qm-link">
              See all notifications
            </Link>
          </div>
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
