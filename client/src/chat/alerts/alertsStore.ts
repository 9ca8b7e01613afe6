import { createListeners } from "../../foundation/session/listeners";

// Pausing alerts from the tray. The alert rules and their settings come with chat alerts; this
// holds only the pause so the tray and the frame agree on it.
export function createAlertsStore(now: () => number = Date.now) {
  const listeners = createListeners();
  let pausedUntil: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  function set(until: number | null) {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    pausedUntil = until;
    if (until !== null) timer = setTimeout(() => set(null), Math.max(0, until - now()));
    listeners.notify();
  }

  return {
    get: () => ({ pausedUntil }),
    isPaused: () => pausedUntil !== null && pausedUntil > now(),
    /** Pauses for this many hours; 0 resumes. */
    pause(hours: number) {
      set(hours > 0 ? now() + hours * 60 * 60 * 1000 : null);
    },
    subscribe: listeners.subscribe,
  };
}

export const alertsStore = createAlertsStore();
