// The short texts that stand for a message in alerts, the group list, reply quotes and the outbox.
import { plainText } from "./mentions";
import { type ChatMessage, messageKind, type ReplySnapshot } from "./records";

export function formatDuration(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms) || ms < 0) return "";
  const total = Math.round(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

type Quotable = Pick<ChatMessage, "type" | "is_deleted" | "content" | "duration_ms">;

export function previewText(message: Quotable): string {
  const caption = plainText(message.content).trim();
  switch (messageKind(message)) {
    case "deleted":
      return "This message was deleted";
    case "text":
      return caption;
    case "image":
      return caption ? `📷 ${caption}` : "📷 Photo";
    case "video":
      return caption ? `🎥 ${caption}` : "🎥 Video";
    case "audio": {
      const d = formatDuration(message.duration_ms);
      return d ? `🎤 Voice note (${d})` : "🎤 Voice note";
    }
    default:
      return "Unsupported message";
  }
}

export function replySnippet(message: Quotable): string {
  const kind = messageKind(message);
  if (kind === "deleted") return "This message was deleted";
  if (kind === "audio") {
    const d = formatDuration(message.duration_ms);
    return d ? `🎤 Voice note ${d}` : "🎤 Voice note";
  }
  return previewText(message) || "Message";
}

/** The group list's line for its latest message: an optional sender label, the crown, the text. */
export interface ListPreview {
  label: string | null;
  crown: boolean;
  text: string;
}

export function listPreview(latest: ChatMessage | null | undefined, myId: number | null): ListPreview | null {
  if (!latest) return null;
  const text = previewText(latest);
  if (latest.is_deleted) return { label: null, crown: false, text };
  if (myId !== null && latest.user.id === myId) return { label: "You", crown: false, text };
  const first = latest.user.name?.split(" ")[0];
  const label = first ? first : null;
  return { label, crown: label !== null && latest.user.has_crest_pass, text };
}

const quoteLength = 200;

/** The quote of a message shown before the service has sent its own. */
export function replySnapshotOf(message: ChatMessage): ReplySnapshot {
  // Cut at whole characters, so an emoji is never split in half.
  const chars = message.content === null ? null : Array.from(message.content);
  return {
    id: message.id,
    user: {
      id: message.user.id,
      name: message.user.name ?? null,
      has_crest_pass: message.user.has_crest_pass ?? false,
    },
    type: message.type,
    content:
      chars === null
        ? null
        : chars.length > quoteLength
          ? `${chars.slice(0, quoteLength).join("")}...`
          : message.content,
    media_url: message.media_url,
    thumbnail_url: message.thumbnail_url,
    duration_ms: message.duration_ms ?? null,
    is_deleted: message.is_deleted,
  };
}
