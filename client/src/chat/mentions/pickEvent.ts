import type { MentionableUser } from "../model/records";

// The field does not hold the picker's rows: it asks the picker on screen for its active member.

export const mentionPickEvent = "qm:mention-pick";

export interface MentionPickDetail {
  resolve: (member: MentionableUser | null) => void;
  /** The picker asked; without it, any picker on screen answers. */
  pickerId?: string;
}

/** The active member of the picker on screen, or null when it has no rows or none answered. */
export function requestMentionPick(pickerId?: string, target: EventTarget = window): MentionableUser | null {
  let answer: MentionableUser | null = null;
  let answered = false;
  const detail: MentionPickDetail = {
    pickerId,
    resolve: (member) => {
      // The first answer counts; a late call after the dispatch changes nothing.
      if (answered) return;
      answered = true;
      answer = member;
    },
  };
  target.dispatchEvent(new CustomEvent<MentionPickDetail>(mentionPickEvent, { detail }));
  answered = true;
  return answer;
}

/** Answers pick requests with whatever `active` gives at the time; returns the unsubscribe. */
export function answerMentionPicks(
  pickerId: string,
  active: () => MentionableUser | null,
  target: EventTarget = window,
): () => void {
  const listener = (e: Event) => {
    const detail = (e as CustomEvent<unknown>).detail as Partial<MentionPickDetail> | null;
    if (!detail || typeof detail.resolve !== "function") return;
    if (detail.pickerId !== undefined && detail.pickerId !== pickerId) return;
    detail.resolve(active());
  };
  target.addEventListener(mentionPickEvent, listener);
  return () => target.removeEventListener(mentionPickEvent, listener);
}
