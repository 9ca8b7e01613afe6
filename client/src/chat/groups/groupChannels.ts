import { useRouterState } from "@tanstack/react-router";
import { useEffect, useMemo } from "react";
import { createGroupChannels } from "../../foundation/realtime/channels";
import { realtime } from "../../foundation/realtime/connection";
import { groupEvents } from "../../foundation/realtime/events";
import { sessionStore } from "../../foundation/session/sessionStore";
import { useStore } from "../../foundation/session/useStore";
import type { BackgroundService } from "../../foundation/shell/parts";
import { useAllGroups } from "./groupList";

/** The group an address opens, or null. */
export function openGroupOf(pathname: string): number | null {
  const m = /^\/chat\/(\d+)$/.exec(pathname);
  return m ? Number(m[1]) : null;
}

/** Joins a channel for every group of the member, and the open one, on the current connection. */
function useGroupChannels(): void {
  const groups = useAllGroups();
  const token = useStore(sessionStore, () => sessionStore.token());
  const connection = useStore(realtime, () => realtime.peek());
  const openGroup = useRouterState({ select: (s) => openGroupOf(s.location.pathname) });
  const channels = useMemo(() => createGroupChannels(groupEvents.bindChannel), []);
  useEffect(() => () => channels.leaveAll(), [channels]);
  useEffect(() => {
    void token;
    void connection;
    const ids = groups.map((g) => g.id);
    if (openGroup !== null) ids.push(openGroup);
    channels.joinGroupChannels(realtime.realtimeConnection(), ids);
  }, [channels, token, connection, groups, openGroup]);
}

export const groupChannels: BackgroundService = { name: "group channels", useService: useGroupChannels };
