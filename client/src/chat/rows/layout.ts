// How a conversation is laid out: day sections, runs of one sender, and the sizes and texts each
// message row needs. Pure, so the rules can be checked without drawing anything.
import { parseTime, sameDay } from "../../foundation/model/display";
import type { ChatMember, ChatMessage, Reaction } from "../model/records";

/** One drawn message and where it sits in its run. */
export interface Row {
  message: ChatMessage;
  mine: boolean;
  first: boolean;
  last: boolean;
}

export interface DaySection {
  key: string;
  label: string | null;
  rows: Row[];
}

const dayMs = 86_400_000;
const runGapMs = 300_000;

function midnight(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

const weekday = new Intl.DateTimeFormat(undefined, { weekday: "long" });
const britishDate = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric" });

/** "Today", "Yesterday", a weekday within the week, else "3 Mar 2025". */
export function dayLabel(day: Date, today: Date = new Date()): string {
  if (sameDay(day, today)) return "Today";
  // Rounded: a day that has 23 or 25 hours (clock change) still counts as one.
  const days = Math.round((midnight(today) - midnight(day)) / dayMs);
  if (days === 1) return "Yesterday";
  if (days >= 2 && days <= 6) return weekday.format(day);
  return britishDate.format(day);
}

/** Neighbours of one run: one sender, one calendar day, under five minutes apart. */
export function sameRun(a: ChatMessage, b: ChatMessage): boolean {
  if (a.user.id !== b.user.id) return false;
  const ta = parseTime(a.created_at);
  const tb = parseTime(b.created_at);
  if (!ta || !tb || !sameDay(ta, tb)) return false;
  return Math.abs(ta.getTime() - tb.getTime()) < runGapMs;
}

/** The drawn messages in day sections, each row knowing whether it opens or closes its run. */
export function layoutSections(
  messages: readonly ChatMessage[],
  myId: number | null,
  dividerId: number | null = null,
  today: Date = new Date(),
): DaySection[] {
  const sections: DaySection[] = [];
  // Keyed by the calendar day, not by its first message: as the drawn window slides through a
  // day, its section (and every row in it) stays the same element instead of being drawn anew.
  const keys = new Set<string>();
  let current: DaySection | null = null;
  let previousTime: Date | null = null;
  for (let i = 0; i < messages.length; i++) {
    const message = messages[i] as ChatMessage;
    const time = parseTime(message.created_at);
    const opens =
      current === null || (time !== null && (previousTime === null || !sameDay(time, previousTime)));
    if (opens) {
      let key = time ? `day-${midnight(time)}` : "day-undated";
      // A day can open twice when an undated message splits it.
      if (keys.has(key)) key = `${key}-${message.id}`;
      keys.add(key);
      current = { key, label: time ? dayLabel(time, today) : null, rows: [] };
      sections.push(current);
    }
    const prev = messages[i - 1];
    const next = messages[i + 1];
    (current as DaySection).rows.push({
      message,
      mine: myId !== null && message.user.id === myId,
      first: !prev || !sameRun(prev, message) || message.id === dividerId,
      last: !next || !sameRun(message, next) || next.id === dividerId,
    });
    previousTime = time;
  }
  return sections;
}

export interface MediaBox {
  /** Fixed size in pixels, known before the picture loads; null: the picture's own proportions. */
  width: number | null;
  height: number | null;
  maxWidth: number;
  maxHeight: number;
}

/** The box a picture or video takes, so a row never changes height when it loads. */
export function mediaBox(width: number | null, height: number | null, kind: "image" | "video"): MediaBox {
  if (width !== null && height !== null && width > 0 && height > 0) {
    const scale = Math.min(1, 320 / Math.max(width, height));
    const w = Math.max(120, Math.round(width * scale));
    const h = Math.max(80, Math.round(height * scale));
    return { width: w, height: h, maxWidth: w, maxHeight: h };
  }
  return { width: null, height: null, maxWidth: 320, maxHeight: kind === "video" ? 288 : 320 };
}

/** The first word of a name, or "user". */
export function firstName(name: string | null | undefined): string {
  return name?.trim().split(/\s+/)[0] || "user";
}

/** Names of the loaded messages' senders, by id: who a reaction's title can name. */
export function senderNames(messages: readonly ChatMessage[]): Map<number, string> {
  const names = new Map<number, string>();
  for (const m of messages) {
    const name = m.user.name?.trim();
    if (name && m.user.id !== 0) names.set(m.user.id, name);
  }
  return names;
}

export function reactionLabel(reaction: Reaction, myId: number | null): string {
  const noun = reaction.count === 1 ? "reaction" : "reactions";
  const mine = myId !== null && reaction.user_ids.includes(myId);
  return `${reaction.emoji} ${reaction.count} ${noun}${mine ? ", including you" : ""}`;
}

/** Who reacted, as far as the loaded messages name them: "You, Ann Lee and 3 more". */
export function reactionTitle(
  reaction: Reaction,
  myId: number | null,
  names: ReadonlyMap<number, string>,
): string {
  const known: string[] = [];
  for (const id of new Set(reaction.user_ids)) {
    if (myId !== null && id === myId) known.push("You");
    else {
      const name = names.get(id);
      if (name) known.push(name);
    }
  }
  if (known.length === 0) return reactionLabel(reaction, myId);
  const more = reaction.count - known.length;
  return more > 0 ? `${known.join(", ")} and ${more} more` : known.join(", ");
}

/** The quoted sender as the quote shows it. */
export function quotedSender(
  user: Pick<ChatMember, "id" | "name"> | null,
  myId: number | null,
): { shown: string; you: boolean } {
  if (user && myId !== null && user.id === myId) return { shown: "You", you: true };
  return { shown: user?.name?.trim() ? user.name : "Member", you: false };
}

/** An absolute http or https address, else null. */
export function webAddress(value: string | null | undefined): string | null {
  if (!value) return null;
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:" ? value : null;
  } catch {
    return null;
  }
}

/**
 * Would the text lose anything with its spaces collapsed: a line break, a tab, a run of spaces,
 * or a space at either end? Only such texts are drawn with their spacing kept, which WebKit lays
 * out at a fair cost more; on any other text both ways draw the same.
 */
export function keepsSpacing(text: string): boolean {
  return /[\t\n\f\r]| {2}|^ | $/.test(text);
}
