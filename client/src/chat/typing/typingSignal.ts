import { sendTyping } from "../api/requests";

export const typingSignalIntervalMs = 3_000;

/**
 * Tells the group the member is typing, at most once per group every few seconds. Called on
 * every change of the composer's text, so it never waits and never fails.
 */
export function createTypingSignal(
  send: (groupId: number) => Promise<unknown>,
  now: () => number = () => Date.now(),
): (groupId: number) => void {
  const lastSent = new Map<number, number>();
  return (groupId) => {
    const at = now();
    const last = lastSent.get(groupId);
    // A clock set back must not silence the signal until it catches up again.
    if (last !== undefined && at >= last && at - last < typingSignalIntervalMs) return;
    lastSent.set(groupId, at);
    try {
      send(groupId).catch(() => {});
    } catch {}
  };
}

/** Called by the composer on every change of a text that is not blank. */
export const signalTyping = createTypingSignal(sendTyping);
