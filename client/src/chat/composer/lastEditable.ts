import type { ChatMessage } from "../model/records";

const editableTypes = new Set(["text", "image", "video"]);

/** Whether the member may change this message's text: their own, not deleted, text or captioned media. */
export function isEditableBy(message: ChatMessage, myId: number | null): boolean {
  return myId !== null && message.user.id === myId && !message.is_deleted && editableTypes.has(message.type);
}

/**
 * The member's newest loaded message they can still edit, or null. The messages are the loaded
 * ones in timeline order (oldest first); entries still in the outbox are not messages yet.
 */
export function lastEditableMessage(
  messages: readonly ChatMessage[],
  myId: number | null,
): ChatMessage | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i] as ChatMessage;
    if (isEditableBy(m, myId)) return m;
  }
  return null;
}
