import { localKeys } from "../../foundation/session/keys";
import { createListeners } from "../../foundation/session/listeners";
import { localStore, type TextStorage } from "../../foundation/session/storage";
import { globalTimers, maxTimerDelay, type Timers } from "../timers";

export type AlertMode = "all" | "mentions";

/** How this computer alerts for new messages; kept across restarts and sign-outs. */
export interface AlertPrefs {
  readonly enabled: boolean;
  readonly mode: AlertMode;
  readonly mutedGroups: readonly number[];
  /** Milliseconds since 1970, or null when not paused. */
  readonly pausedUntil: number | null;
  readonly hidePreviews: boolean;
}

export const defaultAlertPrefs: AlertPrefs = {
  enabled: true,
  mode: "all",
  mutedGroups: [],
  pausedUntil: null,
  hidePreviews: false,
};

const hourMs = 3_600_000;
// The tray learns of a pause's end a moment after it, never a moment before.
const pauseEndSlackMs = 500;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// JSON can spell numbers beyond the finite range (1e999), which no id or time can be.
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** Reads the stored text; anything odd falls back field by field, never throws. */
export function readAlertPrefs(text: string | null): AlertPrefs {
  if (text === null) return defaultAlertPrefs;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return defaultAlertPrefs;
  }
  if (!isObject(value)) return defaultAlertPrefs;
  return {
    enabled: value.enabled !== false,
    mode: value.mode === "mentions" ? "mentions" : "all",
    mutedGroups: Array.isArray(value.mutedGroups) ? value.mutedGroups.filter(finite) : [],
    pausedUntil: finite(value.pausedUntil) ? value.pausedUntil : null,
    hidePreviews: value.hidePreviews === true,
  };
}

export function isPaused(prefs: AlertPrefs, now: number): boolean {
  return prefs.pausedUntil !== null && prefs.pausedUntil > now;
}

export interface AlertPrefsStore {
  get(): AlertPrefs;
  set(change: Partial<AlertPrefs>): void;
  /** Removes the group when muted, mutes it otherwise. */
  toggleMute(groupId: number): void;
  /** Pauses for this many hours; 0 or less resumes. */
  pause(hours: number): void;
  /** Also told shortly after a running pause ends, so `isPaused` can be asked again. */
  subscribe(listener: () => void): () => void;
}

export interface AlertPrefsDeps {
  storage: TextStorage;
  now: () => number;
  timers: Timers;
}

export function createAlertPrefs(deps: AlertPrefsDeps): AlertPrefsStore {
  const listeners = createListeners();
  let prefs = readAlertPrefs(deps.storage.read(localKeys.alerts));
  let subscribers = 0;
  let timer: unknown = null;

  function disarm(): void {
    if (timer !== null) deps.timers.clearTimeout(timer);
    timer = null;
  }

  // Only while someone listens: the timer exists to tell them.
  function arm(): void {
    disarm();
    const now = deps.now();
    if (subscribers === 0 || !isPaused(prefs, now) || prefs.pausedUntil === null) return;
    const wait = Math.min(prefs.pausedUntil - now + pauseEndSlackMs, maxTimerDelay);
    timer = deps.timers.setTimeout(() => {
      timer = null;
      listeners.notify();
      // A pause longer than one timer can wait needs another.
      arm();
    }, wait);
  }

  function change(next: AlertPrefs): void {
    prefs = next;
    deps.storage.write(localKeys.alerts, JSON.stringify(prefs));
    arm();
    listeners.notify();
  }

  return {
    get: () => prefs,
    set(partial) {
      const next: Record<string, unknown> = { ...prefs };
      // A field given as undefined keeps its value rather than leaving a hole in the record.
      for (const [key, value] of Object.entries(partial)) if (value !== undefined) next[key] = value;
      change(next as unknown as AlertPrefs);
    },
    toggleMute(groupId) {
      const muted = prefs.mutedGroups.includes(groupId);
      change({
        ...prefs,
        mutedGroups: muted
          ? prefs.mutedGroups.filter((id) => id !== groupId)
          : [...prefs.mutedGroups, groupId],
      });
    },
    pause(hours) {
      // The hours come from the tray's host event: a value that is no number changes nothing.
      if (typeof hours !== "number" || !Number.isFinite(hours)) return;
      change({ ...prefs, pausedUntil: hours > 0 ? deps.now() + hours * hourMs : null });
    },
    subscribe(listener) {
      const unsubscribe = listeners.subscribe(listener);
      subscribers++;
      if (subscribers === 1) arm();
      let subscribed = true;
      return () => {
        if (!subscribed) return;
        subscribed = false;
        unsubscribe();
        subscribers--;
        if (subscribers === 0) disarm();
      };
    },
  };
}

export const alertPrefs: AlertPrefsStore = createAlertPrefs({
  storage: localStore,
  now: () => Date.now(),
  timers: globalTimers,
});
