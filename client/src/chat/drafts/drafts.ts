import { draftsKey, draftsKeyPrefix } from "../../foundation/session/keys";
import { sessionOwner, sessionStore } from "../../foundation/session/sessionStore";
import { localStore, type TextStorage } from "../../foundation/session/storage";
import { MentionableUser } from "../model/records";

// Unfinished text per field, kept per member in local storage under qm.drafts.<owner>.

export interface Draft {
  text: string;
  /** The members picked while writing, as picked. */
  mentions: MentionableUser[];
  /** The new post's topic; null elsewhere. */
  category: number | null;
}

/** A draft as a field writes it: the topic only where there is one. */
export type DraftInput = Pick<Draft, "text" | "mentions"> & { category?: number | null };

export const draftKeys = {
  newPost: "new-post",
  /** A comment on a post, or a reply to one of its comments. */
  comment: (postId: number, commentId: number | null) => `comment-${postId}-${commentId ?? "root"}`,
  group: (groupId: number) => `group-${groupId}`,
} as const;

// What is read back is bounded: local storage may hold anything another page or version wrote.
const maxStoredChars = 2_000_000;
const maxDrafts = 200;
const maxMentions = 100;

export interface DraftsStore {
  readDraft(key: string): Draft | null;
  writeDraft(key: string, draft: DraftInput | null): void;
  /** Every member's drafts, at sign-out. */
  clearAllDrafts(): void;
}

function readMentions(value: unknown): MentionableUser[] {
  if (!Array.isArray(value)) return [];
  const out: MentionableUser[] = [];
  const seen = new Set<number>();
  for (const item of value.slice(0, maxMentions * 4)) {
    const read = MentionableUser.safeParse(item);
    if (!read.success || !Number.isFinite(read.data.id) || seen.has(read.data.id)) continue;
    seen.add(read.data.id);
    out.push(read.data);
    if (out.length >= maxMentions) break;
  }
  return out;
}

/** A stored draft, or null when its text is not text. */
export function readStoredDraft(value: unknown): Draft | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.text !== "string") return null;
  const category = typeof v.category === "number" && Number.isFinite(v.category) ? v.category : null;
  return { text: v.text, mentions: readMentions(v.mentions), category };
}

/** The member's drafts, each read back; anything unreadable counts as none. */
function readAll(raw: string | null): Map<string, Draft> {
  const drafts = new Map<string, Draft>();
  if (raw === null || raw.length > maxStoredChars) return drafts;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return drafts;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return drafts;
  for (const [key, value] of Object.entries(parsed)) {
    const draft = readStoredDraft(value);
    if (draft) drafts.set(key, draft);
    if (drafts.size >= maxDrafts) break;
  }
  return drafts;
}

/** Only the new post has a topic, so only a draft with one stores it. */
function stored({ text, mentions, category }: Draft): object {
  return category === null ? { text, mentions } : { text, mentions, category };
}

function isEmpty(draft: DraftInput): boolean {
  return draft.text.trim() === "" && (draft.category ?? null) === null;
}

export function createDraftsStore(storage: TextStorage, owner: () => string | null): DraftsStore {
  return {
    readDraft(key) {
      const who = owner();
      if (!who) return null;
      return readAll(storage.read(draftsKey(who))).get(key) ?? null;
    },
    writeDraft(key, draft) {
      const who = owner();
      if (!who) return;
      const entry = draftsKey(who);
      const drafts = readAll(storage.read(entry));
      if (draft === null || isEmpty(draft)) drafts.delete(key);
      else
        drafts.set(key, {
          text: draft.text,
          mentions: [...draft.mentions],
          category: draft.category ?? null,
        });
      if (drafts.size === 0) storage.remove(entry);
      else
        storage.write(entry, JSON.stringify(Object.fromEntries([...drafts].map(([k, d]) => [k, stored(d)]))));
    },
    clearAllDrafts() {
      storage.removePrefixed(draftsKeyPrefix);
    },
  };
}

/** The signed-in member's drafts in this window's local storage. */
export const drafts: DraftsStore = createDraftsStore(localStore, () => sessionOwner(sessionStore.get()));
