// What the conversation hands to the media viewer and to the voice-note player.
import type { ViewerItem } from "../../foundation/media/MediaViewer";
import type { ChatMessage } from "../model/records";

/** Messages the viewer steps through: every loaded picture or video with a file, in order. */
export function mediaMessages(messages: readonly ChatMessage[]): ChatMessage[] {
  return messages.filter((m) => !m.is_deleted && (m.type === "image" || m.type === "video") && m.media_url);
}

export function viewerItems(messages: readonly ChatMessage[]): ViewerItem[] {
  return messages.map((m) => ({ url: m.media_url ?? "", kind: m.type }));
}

/** The voice note to play after the given message: the very next loaded one, when it is one. */
export function nextVoiceNote(messages: readonly ChatMessage[], afterId: number): ChatMessage | null {
  const at = messages.findIndex((m) => m.id === afterId);
  const next = at < 0 ? undefined : messages[at + 1];
  return next && !next.is_deleted && next.type === "audio" ? next : null;
}
