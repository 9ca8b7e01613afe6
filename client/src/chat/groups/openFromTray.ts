import { useNavigate } from "@tanstack/react-router";
import { useCallback } from "react";
import { onOpenChat } from "../../desktop/bridge";
import { useHostEvent } from "../../foundation/shell/hostEvents";
import type { BackgroundService } from "../../foundation/shell/parts";

/** A group picked in the tray menu opens its conversation. */
export const openChatFromTray: BackgroundService = {
  name: "open chat from the tray",
  useService() {
    const navigate = useNavigate();
    const subscribe = useCallback(
      () =>
        onOpenChat(
          (groupId) => void navigate({ to: "/chat/$groupId", params: { groupId: String(groupId) } }),
        ),
      [navigate],
    );
    useHostEvent(subscribe);
  },
};
