// Chat records as the service sends them. Only identities are required: one odd field must
// never hide a message, a group or a whole conversation.
import { z } from "zod";
import { flag, lenientList, num, requiredText, withFallback } from "../../foundation/model/read";
import { MemberSummary } from "../../foundation/model/records";

/** A string; anything else is null. */
const textOrNull = z
  .unknown()
  .optional()
  .transform((v): string | null => (typeof v === "string" ? v : null));

/** An integer number; text (even "12"), fractions and anything else are null. */
const wholeOrNull = z
  .unknown()
  .optional()
  .transform((v): number | null => (typeof v === "number" && Number.isInteger(v) ? v : null));

/** Any finite JSON number, else null. */
const numberOrNull = z
  .unknown()
  .optional()
  .transform((v): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null));

const boolOrNull = z
  .unknown()
  .optional()
  .transform((v): boolean | null => (typeof v === "boolean" ? v : null));

/** A record that fails to read becomes null instead of failing its owner. */
function orNull<T extends z.ZodType>(schema: T) {
  return z
    .unknown()
    .optional()
    .transform((v): z.output<T> | null => {
      if (v === undefined || v === null) return null;
      const read = schema.safeParse(v);
      return read.success ? read.data : null;
    });
}

export type NotificationLevel = "all" | "mentions" | "none";

export const NotificationLevel = z
  .unknown()
  .optional()
  .transform((v): NotificationLevel => (v === "mentions" || v === "none" ? v : "all"));

export const notificationLevelOptions: readonly {
  value: NotificationLevel;
  label: string;
  hint: string;
}[] = [
  { value: "all", label: "All messages", hint: "Mentions and the daily chat digest" },
  { value: "mentions", label: "Mentions only", hint: "Only when someone @mentions you" },
  { value: "none", label: "Off", hint: "No notifications from this group" },
];

/** A member as a chat record names them; every field but the id may be null. */
export interface ChatMember {
  id: number;
  name: string | null;
  profile_image_url: string | null;
  job_title: string | null;
  company: string | null;
  location: string | null;
  bio: string | null;
  is_partner: boolean | null;
  has_crest_pass: boolean;
}

function chatMember(m: MemberSummary): ChatMember {
  return {
    id: m.id,
    name: m.name ?? null,
    profile_image_url: m.profile_image_url ?? null,
    job_title: m.job_title ?? null,
    company: m.company ?? null,
    location: m.location ?? null,
    bio: m.bio ?? null,
    is_partner: m.is_partner ?? null,
    has_crest_pass: m.has_crest_pass,
  };
}

/** The sender of a message whose record names no readable member. */
export const unknownSender: ChatMember = Object.freeze({
  id: 0,
  name: null,
  profile_image_url: null,
  job_title: null,
  company: null,
  location: null,
  bio: null,
  is_partner: null,
  has_crest_pass: false,
});

const sender = z
  .unknown()
  .optional()
  .transform((v): ChatMember => {
    const read = MemberSummary.safeParse(v);
    return read.success ? chatMember(read.data) : unknownSender;
  });

export const Reaction = z.object({
  emoji: z.string().min(1),
  count: withFallback(num, 0),
  user_ids: lenientList(num),
});
export type Reaction = z.output<typeof Reaction>;

export const LinkPreview = z.object({
  url: requiredText,
  title: textOrNull,
  description: textOrNull,
  image_url: textOrNull,
  site_name: textOrNull,
});
export type LinkPreview = z.output<typeof LinkPreview>;

export const ReplySnapshot = z.object({
  id: num,
  user: orNull(z.object({ id: num, name: textOrNull, has_crest_pass: flag(false) })),
  type: withFallback(z.string(), "text").default("text"),
  content: textOrNull,
  media_url: textOrNull,
  thumbnail_url: textOrNull,
  duration_ms: wholeOrNull,
  is_deleted: flag(false),
});
export type ReplySnapshot = z.output<typeof ReplySnapshot>;

const waveform = z
  .unknown()
  .optional()
  .transform((v): number[] | null =>
    v === undefined || v === null ? null : Array.isArray(v) ? v.filter(isFiniteNumber) : [],
  );

function isFiniteNumber(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const messageFields = z.object({
  id: num,
  chat_group_id: numberOrNull,
  user_id: numberOrNull,
  user: sender,
  type: withFallback(z.string(), "text").default("text"),
  content: textOrNull,
  media_url: textOrNull,
  thumbnail_url: textOrNull,
  duration_ms: wholeOrNull,
  waveform,
  width: wholeOrNull,
  height: wholeOrNull,
  transcript: textOrNull,
  reply_to: orNull(ReplySnapshot),
  reactions: lenientList(Reaction),
  link_preview: orNull(LinkPreview),
  edited_at: textOrNull,
  is_deleted: flag(false),
  created_at: textOrNull,
  updated_at: textOrNull,
  read_at: textOrNull,
  is_read: boolOrNull,
});

/** A record with `user_id` but no `user` key names its sender by id alone. */
export const ChatMessage = z.preprocess(
  (v) => (isObject(v) && !("user" in v) && v.user_id != null ? { ...v, user: { id: v.user_id } } : v),
  messageFields,
);
export type ChatMessage = z.output<typeof messageFields>;

export const ChatGroup = z.object({
  id: num,
  name: requiredText,
  description: textOrNull,
  locked: flag(false),
  order: numberOrNull,
  unread_count: withFallback(num, 0).default(0),
  icon_url: textOrNull,
  notification_level: NotificationLevel,
  latest_message: orNull(ChatMessage),
  created_at: textOrNull,
  updated_at: textOrNull,
});
export type ChatGroup = z.output<typeof ChatGroup>;

export const MentionableUser = z.object({
  id: num,
  name: textOrNull,
  profile_image_url: textOrNull,
  has_crest_pass: flag(false),
});
export type MentionableUser = z.output<typeof MentionableUser>;

export interface MessagesMeta {
  limit: number | null;
  count: number | null;
  oldest_id: number | null;
  newest_id: number | null;
}

/** One page of a conversation as the client keeps it. */
export interface MessagesPage {
  messages: ChatMessage[];
  hasMoreBefore: boolean;
  hasMoreAfter: boolean;
  /** Set when the message asked for could not be found and the newest page stands in. */
  missingTarget?: boolean;
  meta?: MessagesMeta;
}

const Meta = z.object({
  limit: numberOrNull,
  count: numberOrNull,
  oldest_id: numberOrNull,
  newest_id: numberOrNull,
  has_more_before: flag(false),
  has_more_after: flag(false),
});

/** The whole body of a messages answer: `data` and `meta`. */
export const MessagesPageBody = z.object({ data: lenientList(ChatMessage), meta: orNull(Meta) }).transform(
  ({ data, meta }): MessagesPage => ({
    messages: data,
    hasMoreBefore: meta?.has_more_before ?? false,
    hasMoreAfter: meta?.has_more_after ?? false,
    meta: {
      limit: meta?.limit ?? null,
      count: meta?.count ?? null,
      oldest_id: meta?.oldest_id ?? null,
      newest_id: meta?.newest_id ?? null,
    },
  }),
);

export type MessageKind = "deleted" | "text" | "image" | "video" | "audio" | "unsupported";

export function messageKind(message: Pick<ChatMessage, "is_deleted" | "type">): MessageKind {
  if (message.is_deleted) return "deleted";
  const t = message.type;
  return t === "text" || t === "image" || t === "video" || t === "audio" ? t : "unsupported";
}
