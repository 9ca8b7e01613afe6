import { useNavigate } from "@tanstack/react-router";
import { useCallback } from "react";
import { ConversationView } from "./ConversationView";

export interface ConversationPaneProps {
  groupId: number;
  /** The message to open at (the `message` search parameter), if any. */
  targetId: number | null;
}

/** The right pane of the chat screen: one group's conversation, made anew for each group and target. */
export function ConversationPane({ groupId, targetId }: ConversationPaneProps) {
  const navigate = useNavigate();
  const reopenAt = useCallback(
    (messageId: number) =>
      // The route's search parameter `message`; an address keeps this free of the route tree's shape.
      void navigate({ href: `/chat/${groupId}?message=${messageId}` }),
    [navigate, groupId],
  );
  return (
    <ConversationView
      key={`${groupId}:${targetId ?? ""}`}
      groupId={groupId}
      targetId={targetId}
      reopenAt={reopenAt}
    />
  );
}
