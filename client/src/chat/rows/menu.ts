// The message menu's items for one message, in order: what a member can do with it depends on
// its kind, its media and whether it is their own.
import { type ChatMessage, messageKind } from "../model/records";
import { firstName } from "./layout";

export type MenuAction =
  | "reply"
  | "react"
  | "copyText"
  | "copyTranscript"
  | "openMedia"
  | "saveMedia"
  | "copyImage"
  | "edit"
  | "delete"
  | "reportMessage"
  | "reportUser"
  | "block";

export interface MessageMenuItem {
  action: MenuAction;
  label: string;
  separator?: boolean;
  destructive?: boolean;
}

/** None for a deleted message: it has no menu. */
export function messageMenuItems(message: ChatMessage, mine: boolean): MessageMenuItem[] | null {
  const kind = messageKind(message);
  if (kind === "deleted") return null;
  const items: MessageMenuItem[] = [
    { action: "reply", label: "Reply" },
    { action: "react", label: "React…" },
  ];
  const hasText = Boolean(message.content);
  if (hasText) items.push({ action: "copyText", label: "Copy text", separator: true });
  if (message.transcript)
    items.push({ action: "copyTranscript", label: "Copy transcript", separator: !hasText });
  const media = Boolean(message.media_url);
  if (media && (kind === "image" || kind === "video"))
    items.push({ action: "openMedia", label: "Open media" });
  if (media && kind === "image") {
    items.push({ action: "saveMedia", label: "Save image…" }, { action: "copyImage", label: "Copy image" });
  } else if (media && kind === "video") items.push({ action: "saveMedia", label: "Save video…" });
  else if (media && kind === "audio") items.push({ action: "saveMedia", label: "Save voice note…" });
  if (mine) {
    const edit = kind === "text" ? "Edit" : kind === "image" || kind === "video" ? "Edit caption" : null;
    if (edit) items.push({ action: "edit", label: edit, separator: true });
    items.push({ action: "delete", label: "Delete…", destructive: true, separator: edit === null });
  } else {
    const who = firstName(message.user.name);
    items.push(
      { action: "reportMessage", label: "Report message", destructive: true, separator: true },
      { action: "reportUser", label: `Report ${who}`, destructive: true },
      { action: "block", label: `Block ${who}`, destructive: true },
    );
  }
  return items;
}
