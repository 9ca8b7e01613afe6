import { useEffect } from "react";
import { showDesktopAlert } from "../../desktop/bridge";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import { useMe } from "../../foundation/model/account";
import type { MeResult } from "../../foundation/model/records";
import { onGroupEvent } from "../../foundation/realtime/events";
import type { BackgroundService } from "../../foundation/shell/parts";
import { alertPrefs } from "../alerts/alertPrefs";
import { isBlocked, loadBlocks, onBlocksLoaded, runWhenReady } from "../blocks/blockedSet";
import { openGroupOf } from "../groups/groupChannels";
import { openConversation } from "../timeline/openConversation";
import { messageVersions } from "../timeline/versions";
import { applyBlockedSet, timelineWrites } from "../timeline/writes";
import { typingRosters } from "../typing/typingRoster";
import { createChatEventHandler } from "./chatEvents";

/** The group the Chat screen shows, while the window has the member's attention. */
function focusedGroup(): number | null {
  return typeof document !== "undefined" && document.hasFocus() ? openGroupOf(location.pathname) : null;
}

function useChatEvents(): void {
  const myId = useMe().data?.user.id ?? null;

  // The blocked set first: events wait for it, and what it hides leaves the cache.
  useEffect(() => {
    if (myId === null) return;
    const stop = onBlocksLoaded((blocked) => applyBlockedSet(blocked));
    void loadBlocks();
    return stop;
  }, [myId]);

  useEffect(() => {
    const handle = createChatEventHandler({
      queries: queryClient,
      writes: timelineWrites,
      versions: messageVersions,
      isBlocked,
      typing: typingRosters,
      myId: () => queryClient.getQueryData<MeResult>(queryKeys.me())?.user.id ?? null,
      focusedGroup,
      openConversation: openConversation.get,
      prefs: alertPrefs.get,
      alert: (title, body) => void showDesktopAlert(title, body),
    });
    const stop = onGroupEvent((event) => runWhenReady(() => handle(event)));
    return () => {
      stop();
      handle.dispose();
    };
  }, []);
}

/** Realtime chat events while signed in, on every page. */
export const chatEvents: BackgroundService = { name: "chat events", useService: useChatEvents };
