import type { LastSync } from "./lastSync";
import type { SessionStore } from "./sessionStore";

/** One piece of the clean-up when the member signs out. */
export interface SignOutStep {
  name: string;
  /** `email` is the member who signed out, when known. */
  run: (signedOut: { email: string | null }) => void;
}

/** Throws outside the sign-out, so the error is seen without stopping the other steps. */
function rethrowLater(error: unknown): void {
  queueMicrotask(() => {
    throw error;
  });
}

/**
 * Runs the steps, in their order, whenever a change leaves no token. The list is read at each
 * sign-out, so steps of parts loaded later take part. A failing step does not stop the others.
 */
export function installSignOutCleanup(
  session: Pick<SessionStore, "get" | "subscribe">,
  steps: () => readonly SignOutStep[],
  report: (error: unknown) => void = rethrowLater,
): () => void {
  let previous = session.get();
  return session.subscribe(() => {
    const current = session.get();
    const email = previous.email;
    previous = current;
    if (current.token !== null) return;
    for (const step of steps()) {
      try {
        step.run({ email });
      } catch (error) {
        report(error);
      }
    }
  });
}

export interface MemberDataDeps {
  lastSync: Pick<LastSync, "clear">;
  /** Empties the in-memory query cache. */
  clearQueryCache: () => void;
  /** Deletes the saved copy of the query cache and any save of it still pending. */
  forgetSavedCache: () => void;
}

/** The foundation's share: service data held in memory and on the computer. */
export function memberDataSteps(deps: MemberDataDeps): SignOutStep[] {
  return [
    { name: "empty the query cache", run: () => deps.clearQueryCache() },
    // After emptying, which itself schedules a save of the now empty cache.
    { name: "forget the saved query cache", run: () => deps.forgetSavedCache() },
    { name: "forget the last sync time", run: () => deps.lastSync.clear() },
  ];
}
