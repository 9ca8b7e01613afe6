import type { QueryClient } from "@tanstack/react-query";
import { useRouterState } from "@tanstack/react-router";
import type { Channel } from "pusher-js";
import { useEffect, useMemo } from "react";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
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

/**
 * What was fetched before a channel's subscription took effect can miss a message sent in
 * between, and so can the fetch after a reconnection, which races the resubscription. Once the
 * service confirms a subscription, the group's conversation and the group lists load again
 * (batched: a reconnection confirms every channel at once).
 */
export function createSubscribedRefresh(client: Pick<QueryClient, "invalidateQueries">) {
  const confirmed = new Set<number>();
  let scheduled = false;
  function flush(): void {
    scheduled = false;
    const ids = [...confirmed];
    confirmed.clear();
    void client.invalidateQueries({ queryKey: ["groups"] });
    for (const id of ids) void client.invalidateQueries({ queryKey: queryKeys.messages(id), exact: true });
  }
  return function bind(channel: Pick<Channel, "bind">, groupId: number): void {
    channel.bind("pusher:subscription_succeeded", () => {
      confirmed.add(groupId);
      if (scheduled) return;
      scheduled = true;
      setTimeout(flush, 0);
    });
  };
}

/** Joins a channel for every group of the member, and the open one, on the current connection. */
function useGroupChannels(): void {
  const groups = useAllGroups();
  const token = useStore(sessionStore, () => sessionStore.token());
  const connection = useStore(realtime, () => realtime.peek());
  const openGroup = useRouterState({ select: (s) => openGroupOf(s.location.pathname) });
  const channels = useMemo(() => {
    const refreshOnSubscribed = createSubscribedRefresh(queryClient);
    return createGroupChannels((channel, groupId) => {
      groupEvents.bindChannel(channel, groupId);
      refreshOnSubscribed(channel, groupId);
    });
  }, []);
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
