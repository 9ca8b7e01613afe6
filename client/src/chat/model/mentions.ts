// The one mention format of the client: @[<id>:<name>] inside message text.

export type MentionRun = { kind: "text"; text: string } | { kind: "mention"; userId: number; name: string };

export interface PickedMention {
  id: number;
  name: string | null;
}

const token = () => /@\[(\d+):([^\]]+)\]/g;

/** Text and mention runs in order; empty text runs are left out. */
export function parseMentions(text: string | null | undefined): MentionRun[] {
  if (!text) return [];
  const runs: MentionRun[] = [];
  let at = 0;
  for (const m of text.matchAll(token())) {
    if (m.index > at) runs.push({ kind: "text", text: text.slice(at, m.index) });
    runs.push({ kind: "mention", userId: Number(m[1]), name: m[2] as string });
    at = m.index + m[0].length;
  }
  if (at < text.length) runs.push({ kind: "text", text: text.slice(at) });
  return runs;
}

/** Every token as an at-sign and its name. */
export function plainText(text: string | null | undefined): string {
  if (!text) return "";
  return text.replace(token(), (_, _id: string, name: string) => `@${name}`);
}

export function encodeMention(id: number, name: string): string {
  return `@[${id}:${name}]`;
}

/** The text to edit and the members it mentions, each once with its first name. */
export function decodeForEditing(content: string | null | undefined): {
  text: string;
  mentions: { id: number; name: string }[];
} {
  const mentions: { id: number; name: string }[] = [];
  const seen = new Set<number>();
  for (const run of parseMentions(content)) {
    if (run.kind !== "mention" || seen.has(run.userId)) continue;
    seen.add(run.userId);
    mentions.push({ id: run.userId, name: run.name });
  }
  return { text: plainText(content), mentions };
}

function displayName(m: PickedMention): string {
  return m.name ?? `Member ${m.id}`;
}

/** Longest names first, so "@Ann Lee" is not cut short by "@Ann". */
export function encodeForSending(text: string, mentions: readonly PickedMention[]): string {
  const ordered = [...mentions].sort((a, b) => (b.name?.length ?? 0) - (a.name?.length ?? 0));
  let out = text;
  for (const m of ordered) {
    const name = displayName(m);
    out = out.split(`@${name}`).join(encodeMention(m.id, name));
  }
  return out.trim();
}

export function mentionsMe(content: string | null | undefined, myId: number | null | undefined): boolean {
  if (myId === null || myId === undefined) return false;
  return parseMentions(content).some((r) => r.kind === "mention" && r.userId === myId);
}
