import type { MentionableUser } from "../model/records";

// What a field does with an at-sign: find the words typed after it, and put a picked name there.

const wordChar = /^[A-Za-z0-9_.'-]$/;
const maxWords = 3;

function isWordChar(c: string): boolean {
  return wordChar.test(c);
}

function isSpace(c: string): boolean {
  return /^\s$/u.test(c);
}

/** The caret as a position inside the text, whatever the field reported. */
function caretIn(text: string, caret: number): number {
  if (!Number.isFinite(caret)) return text.length;
  return Math.max(0, Math.min(text.length, Math.trunc(caret)));
}

/**
 * The words typed after an at-sign up to the caret, or null when the caret is not in a mention:
 * the at-sign must open the text or follow white space, and up to three words of letters, digits,
 * `_ . - '` separated by single spaces may follow it (only the first may be empty, so a bare
 * at-sign counts). Scans back from the caret, so long texts cost only the query's length.
 */
export function mentionQuery(text: string, caret: number): string | null {
  const end = caretIn(text, caret);
  let words = 1;
  let wordLength = 0;
  for (let i = end - 1; i >= 0; i--) {
    const c = text[i] as string;
    if (c === "@") {
      if (i > 0 && !isSpace(text[i - 1] as string)) return null;
      return text.slice(i + 1, end);
    }
    if (c === " ") {
      // Every word after the first needs at least one character.
      if (wordLength === 0) return null;
      words += 1;
      if (words > maxWords) return null;
      wordLength = 0;
    } else if (isWordChar(c)) {
      wordLength += 1;
    } else {
      return null;
    }
  }
  return null;
}

/** The name a mention shows: the member's name, or "Member {id}" without one. */
export function mentionDisplayName(member: Pick<MentionableUser, "id" | "name">): string {
  return member.name?.trim() ? member.name : `Member ${member.id}`;
}

/** A blank name is no name, so the text and the token it becomes on sending agree. */
export function pickedMember(member: MentionableUser): MentionableUser {
  return member.name?.trim() ? member : { ...member, name: null };
}

/**
 * The text after picking a member at the caret: the at-sign and query before the caret give way
 * to an at-sign, the display name and one space; the caret lands after that space.
 */
export function completeMention(
  text: string,
  caret: number,
  member: Pick<MentionableUser, "id" | "name">,
): { text: string; caret: number } {
  const at = caretIn(text, caret);
  const query = mentionQuery(text, at);
  const head = query === null ? text.slice(0, at) : text.slice(0, at - query.length - 1);
  const inserted = `${head}@${mentionDisplayName(member)} `;
  return { text: inserted + text.slice(at), caret: inserted.length };
}

/** Adds a member to the picked mentions unless one with the same id is there already. */
export function addPicked(picked: readonly MentionableUser[], member: MentionableUser): MentionableUser[] {
  if (picked.some((m) => m.id === member.id)) return [...picked];
  return [...picked, pickedMember(member)];
}

/** The picked mentions whose at-sign and display name still occur in the text. */
export function mentionsInText(text: string, picked: readonly MentionableUser[]): MentionableUser[] {
  return picked.filter((m) => text.includes(`@${mentionDisplayName(m)}`));
}
