import { Outlet, useNavigate, useRouter, useRouterState } from "@tanstack/react-router";
import { useEffect, useMemo, useState } from "react";
import { alertsStore } from "../../chat/alerts/alertsStore";
import { useGroupList } from "../../chat/groups/groupList";
import {
  isDesktop,
  onOpenChat,
  onPauseAlerts,
  onQuitRequested,
  quitApp,
  syncTray,
} from "../../desktop/bridge";
import { ApiError, errorText } from "../api/errors";
import { useMe } from "../model/account";
import { needsProfileSetup } from "../model/records";
import { createGroupChannels } from "../realtime/channels";
import { realtime } from "../realtime/connection";
import { groupEvents } from "../realtime/events";
import { sessionStore } from "../session/sessionStore";
import { useStore } from "../session/useStore";
import { PageSpinner } from "../ui/Button";
import { ErrorBlock } from "../ui/elements";
import { historyKey, isTypingTarget, sectionTarget } from "./keyboard";
import { isMac } from "./platform";
import { Sidebar } from "./Sidebar";

function openGroupOf(pathname: string): number | null {
  const m = /^\/chat\/(\d+)$/.exec(pathname);
  return m ? Number(m[1]) : null;
}

/** Joins a channel for every group of the member, and the open one, on the current connection. */
function useChatListener(pathname: string) {
  const groups = useGroupList();
  const token = useStore(sessionStore, () => sessionStore.token());
  const connection = useStore(realtime, () => realtime.peek());
  const channels = useMemo(() => createGroupChannels(groupEvents.bindChannel), []);
  const openGroup = openGroupOf(pathname);
  useEffect(() => () => channels.leaveAll(), [channels]);
  useEffect(() => {
    void token;
    void connection;
    const ids = (groups.data ?? []).map((g) => g.id);
    if (openGroup !== null) ids.push(openGroup);
    channels.joinGroupChannels(realtime.realtimeConnection(), ids);
  }, [channels, token, connection, groups.data, openGroup]);
  return groups;
}

/** Subscribes to a host event for as long as the frame is there, even if it arrives late. */
function useHostEvent(subscribe: () => Promise<() => void>) {
  useEffect(() => {
    let gone = false;
    let off: (() => void) | null = null;
    void subscribe().then((unsubscribe) => {
      if (gone) unsubscribe();
      else off = unsubscribe;
    });
    return () => {
      gone = true;
      off?.();
    };
  }, [subscribe]);
}

const quitRequested = () => onQuitRequested(() => void quitApp().catch(() => {}));
const pauseAlerts = () => onPauseAlerts((hours) => alertsStore.pause(hours));

export function Frame() {
  const me = useMe();
  const navigate = useNavigate();
  const router = useRouter();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const onWelcome = pathname === "/welcome";
  const groups = useChatListener(pathname);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const paused = useStore(alertsStore, () => alertsStore.isPaused());

  const status = me.error instanceof ApiError ? me.error.status : null;
  const failedWithoutData = me.isError && me.data === undefined;

  useEffect(() => {
    if (failedWithoutData && status === 403) sessionStore.clear();
  }, [failedWithoutData, status]);

  const user = me.data?.user;
  useEffect(() => {
    if (user && needsProfileSetup(user) && !onWelcome) void navigate({ to: "/welcome", replace: true });
  }, [user, onWelcome, navigate]);

  // The tray: inbox unread plus chat unread, the groups with unread messages, the pause.
  const inboxUnread = me.data?.unread_count ?? 0;
  const unreadGroups = useMemo(
    () =>
      (groups.data ?? [])
        .filter((g) => g.unread_count > 0)
        .map((g) => ({ id: g.id, name: g.name, unread: g.unread_count })),
    [groups.data],
  );
  const chatUnread = unreadGroups.reduce((sum, g) => sum + g.unread, 0);
  const traySignature = JSON.stringify([inboxUnread + chatUnread, unreadGroups, paused]);
  useEffect(() => {
    if (!isDesktop) return;
    const [count, list, isPaused] = JSON.parse(traySignature) as [number, typeof unreadGroups, boolean];
    void syncTray(count, list, isPaused);
  }, [traySignature]);

  const openChat = useMemo(
    () => () =>
      onOpenChat((groupId) => void navigate({ to: "/chat/$groupId", params: { groupId: String(groupId) } })),
    [navigate],
  );
  useHostEvent(quitRequested);
  useHostEvent(pauseAlerts);
  useHostEvent(openChat);

  // Section shortcuts, and back and forward from the keyboard and the mouse's side buttons.
  useEffect(() => {
    function onKey(e: KeyboardEvent) {
      const target = onWelcome ? null : sectionTarget(e, isMac);
      if (target) {
        e.preventDefault();
        setPopoverOpen(false);
        void navigate({ to: target });
        return;
      }
      if (onWelcome) return;
      const move = historyKey(e, isMac, isTypingTarget(e.target));
      if (move) {
        e.preventDefault();
        if (move === "back") router.history.back();
        else router.history.forward();
      }
    }
    function onMouseUp(e: MouseEvent) {
      if (onWelcome) return;
      if (e.button === 3) router.history.back();
      else if (e.button === 4) router.history.forward();
    }
    window.addEventListener("keydown", onKey);
    window.addEventListener("mouseup", onMouseUp);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mouseup", onMouseUp);
    };
  }, [onWelcome, navigate, router]);

  if (me.data === undefined) {
    if (me.isError) {
      if (status === 401 || status === 403) return null;
      return (
        <div className="qm-frame-center">
          <ErrorBlock
            message={errorText(me.error, "Could not reach Quillmere.")}
            retry={() => void me.refetch()}
          />
        </div>
      );
    }
    return (
      <div className="qm-frame-center">
        <PageSpinner />
      </div>
    );
  }

  return (
    <div className="qm-frame">
      <Sidebar
        me={me.data}
        chatUnread={chatUnread}
        onWelcome={onWelcome}
        popoverOpen={popoverOpen}
        setPopoverOpen={setPopoverOpen}
      />
      <main className="qm-frame-page">
        <Outlet />
      </main>
    </div>
  );
}
