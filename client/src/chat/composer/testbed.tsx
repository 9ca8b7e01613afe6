import { QueryClientProvider, useInfiniteQuery } from "@tanstack/react-query";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { queryClient } from "../../foundation/api/queryClient";
import { queryKeys } from "../../foundation/api/queryKeys";
import type { MeResult } from "../../foundation/model/records";
import { groupMentionSource } from "../mentions/MentionPicker";
import type { ChatMessage } from "../model/records";
import { type ConversationData, flattenConversation } from "../timeline/pages";
import { conversationQuery } from "../timeline/queries";
import { ChatComposer } from "./ChatComposer";
import { Composer } from "./Composer";
import { isEditableBy } from "./lastEditable";

export interface ComposerTestbedOptions {
  variant?: "chat" | "comment";
  /** Opens answering the newest message from someone else, or editing the member's newest. */
  start?: "new" | "reply" | "edit";
}

function ChatTestbed({ groupId, start }: { groupId: number; start: ComposerTestbedOptions["start"] }) {
  const myId = queryClient.getQueryData<MeResult>(queryKeys.me())?.user?.id ?? null;
  const { data } = useInfiniteQuery(conversationQuery(groupId));
  const messages = flattenConversation(data as ConversationData | undefined);
  const [replyTo, setReplyTo] = useState<ChatMessage | null>(null);
  const [editing, setEditing] = useState<ChatMessage | null>(null);
  const [started, setStarted] = useState(false);
  if (!started && messages.length > 0) {
    setStarted(true);
    const newest = (pick: (m: ChatMessage) => boolean) => [...messages].reverse().find(pick) ?? null;
    if (start === "reply") setReplyTo(newest((m) => m.user.id !== myId && !m.is_deleted));
    if (start === "edit")
      setEditing(newest((m) => isEditableBy(m, myId)) ?? newest((m) => m.type === "text"));
  }
  return (
    <ChatComposer
      groupId={groupId}
      groupName="Testbed"
      myId={myId}
      messages={messages}
      replyTo={replyTo}
      onCancelReply={() => setReplyTo(null)}
      editing={editing}
      onEdit={(m) => {
        setReplyTo(null);
        setEditing(m);
      }}
      onCancelEdit={() => setEditing(null)}
    />
  );
}

/**
 * Mounts a composer at the bottom of a window-wide panel over the page: the conversation's, on the
 * real outbox, or the comment layout; answers the unmount.
 */
export function mountComposerTestbed(groupId: number, options: ComposerTestbedOptions = {}): () => void {
  const host = document.createElement("div");
  host.className = "qm-testbed";
  host.style.cssText =
    "position:fixed;inset:0;z-index:800;background:var(--qm-bg);display:flex;flex-direction:column;justify-content:flex-end;";
  document.body.append(host);
  const root = createRoot(host);
  const { source, sourceKey } = groupMentionSource(groupId);
  root.render(
    <QueryClientProvider client={queryClient}>
      {options.variant === "comment" ? (
        <div style={{ padding: 24, maxWidth: 560 }}>
          <Composer
            variant="comment"
            placeholder="Write a comment…"
            sendLabel="Reply"
            mentionSource={source}
            mentionSourceKey={sourceKey}
            onFiles={() => true}
            onSend={() => {}}
          />
        </div>
      ) : (
        <ChatTestbed groupId={groupId} start={options.start} />
      )}
    </QueryClientProvider>,
  );
  return () => {
    root.unmount();
    host.remove();
  };
}
