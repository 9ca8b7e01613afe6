import { useSyncExternalStore } from "react";
import { createListeners } from "../../foundation/session/listeners";
import { globalTimers, type Timers } from "../timers";

export interface Typist {
  readonly id: number;
  readonly name: string;
  /** When the typist is dropped unless they type again, in ms since 1970. */
  readonly expiresAt: number;
}

export const typingLifetimeMs = 5_000;
// A timer that would fire at once could spin when expiries crowd together.
const minTimerMs = 50;

const none: readonly Typist[] = [];

export interface GroupRoster {
  get(): readonly Typist[];
  subscribe(listener: () => void): () => void;
}

export interface TypingRosters {
  /** Adds the member, or renews their earlier entry in place. */
  addTypist(groupId: number, memberId: number, name: string | null | undefined): void;
  removeTypist(groupId: number, memberId: number): void;
  typingRoster(groupId: number): GroupRoster;
  /** Forgets every roster and stops their timers (sign-out). */
  clear(): void;
}

export interface TypingDeps {
  now: () => number;
  timers: Timers;
}

interface Roster {
  typists: readonly Typist[];
  timer: unknown;
}

export function createTypingRosters(deps: TypingDeps): TypingRosters {
  // Rosters go when empty, so typing in many groups leaves nothing behind; views stay, so a
  // subscription made through one keeps hearing about its group.
  const rosters = new Map<number, Roster>();
  const views = new Map<number, { view: GroupRoster; notify: () => void }>();

  const typistsOf = (groupId: number) => rosters.get(groupId)?.typists ?? none;

  function schedule(groupId: number, roster: Roster): void {
    if (roster.timer !== null) deps.timers.clearTimeout(roster.timer);
    roster.timer = null;
    if (roster.typists.length === 0) return;
    const earliest = roster.typists.reduce((min, t) => Math.min(min, t.expiresAt), Infinity);
    const wait = Math.max(earliest - deps.now(), minTimerMs);
    roster.timer = deps.timers.setTimeout(() => {
      roster.timer = null;
      const now = deps.now();
      const kept = roster.typists.filter((t) => t.expiresAt > now);
      if (kept.length === roster.typists.length) schedule(groupId, roster);
      else change(groupId, kept);
    }, wait);
  }

  function change(groupId: number, typists: readonly Typist[]): void {
    let roster = rosters.get(groupId);
    if (!roster) {
      roster = { typists: none, timer: null };
      rosters.set(groupId, roster);
    }
    roster.typists = typists.length === 0 ? none : typists;
    schedule(groupId, roster);
    if (roster.typists.length === 0) rosters.delete(groupId);
    views.get(groupId)?.notify();
  }

  return {
    addTypist(groupId, memberId, name) {
      const typist: Typist = {
        id: memberId,
        name: typeof name === "string" && name.trim() !== "" ? name : "Someone",
        expiresAt: deps.now() + typingLifetimeMs,
      };
      const typists = typistsOf(groupId);
      const at = typists.findIndex((t) => t.id === memberId);
      change(groupId, at === -1 ? [...typists, typist] : typists.map((t, i) => (i === at ? typist : t)));
    },
    removeTypist(groupId, memberId) {
      const typists = typistsOf(groupId);
      if (!typists.some((t) => t.id === memberId)) return;
      change(
        groupId,
        typists.filter((t) => t.id !== memberId),
      );
    },
    typingRoster(groupId) {
      let entry = views.get(groupId);
      if (!entry) {
        const listeners = createListeners();
        entry = {
          view: { get: () => typistsOf(groupId), subscribe: listeners.subscribe },
          notify: listeners.notify,
        };
        views.set(groupId, entry);
      }
      return entry.view;
    },
    clear() {
      for (const groupId of [...rosters.keys()]) change(groupId, none);
    },
  };
}

export const typingRosters: TypingRosters = createTypingRosters({
  now: () => Date.now(),
  timers: globalTimers,
});

export const addTypist = typingRosters.addTypist;
export const removeTypist = typingRosters.removeTypist;
export const typingRoster = typingRosters.typingRoster;

/** The typists of one group, re-rendering as they come and go. */
export function useTypingRoster(groupId: number): readonly Typist[] {
  const roster = typingRoster(groupId);
  return useSyncExternalStore(roster.subscribe, roster.get, roster.get);
}
