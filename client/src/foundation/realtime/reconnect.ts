/** What a close code (or the code of a `pusher:error`) asks the client to do next. */
export type CloseAction = "tls" | "stop" | "back-off" | "retry" | "reconnect";

export function closeAction(code: number | null | undefined): CloseAction {
  if (typeof code !== "number" || !Number.isFinite(code)) return "reconnect";
  if (code === 4000) return "tls";
  if (code >= 4001 && code <= 4099) return "stop";
  if (code >= 4100 && code <= 4199) return "back-off";
  if (code >= 4200 && code <= 4299) return "retry";
  if (code >= 4300) return "stop";
  if (code >= 1002 && code <= 1004) return "back-off";
  return "reconnect";
}

/** How one connection attempt ended. */
export type AttemptEnd =
  | { kind: "connected" }
  /** No socket or no handshake: the service is down or unreachable. */
  | { kind: "failed" }
  /** Still nothing when the attempt's allowance ran out. */
  | { kind: "timed-out" }
  /** The service answered the handshake with a code (or closed the socket with one). */
  | { kind: "closed"; code: number | null };

export interface RetryPlanOptions {
  now?: () => number;
  /** 0 ≤ x < 1; spreads the back-off of many clients refused at once. */
  random?: () => number;
  /** Wait after a close or a failed attempt, and the first wait of a back-off. */
  reconnectMs?: number;
  /** The longest back-off while refusals repeat. */
  backOffCapMs?: number;
  /** Allowance of the first attempt; it doubles with each attempt that runs out, up to the cap. */
  attemptMs?: number;
  attemptCapMs?: number;
}

export const reconnectDelayMs = 1_000;
export const backOffCapMs = 30_000;

/**
 * When the next connection attempt may start, from how the previous ones ended: 1 s after a close
 * or a failure, so a service back from an outage is found within a second or two; a doubling wait
 * up to a cap while the service keeps refusing with a back-off code; everything resets on success.
 */
export function createRetryPlan(options: RetryPlanOptions = {}) {
  const now = options.now ?? Date.now;
  const random = options.random ?? Math.random;
  const reconnectMs = options.reconnectMs ?? reconnectDelayMs;
  const capMs = options.backOffCapMs ?? backOffCapMs;
  const attemptMs = options.attemptMs ?? 15_000;
  const attemptCapMs = options.attemptCapMs ?? 60_000;

  let refusals = 0;
  let retries = 0;
  let timeouts = 0;
  let nextAt = 0;

  function backOff(): number {
    const base = Math.min(capMs, reconnectMs * 2 ** (refusals - 1));
    // The first retry keeps its second; later ones are spread over the top quarter.
    return refusals === 1 ? base : Math.round(base * (1 - 0.25 * random()));
  }

  /** Records how an attempt ended; answers the wait before the next one, or null when there is none. */
  function ended(end: AttemptEnd): number | null {
    const action = end.kind === "closed" ? closeAction(end.code) : null;
    if (action !== "retry") retries = 0;
    let delay: number | null;
    if (end.kind === "connected") {
      refusals = timeouts = 0;
      delay = 0;
    } else if (end.kind === "timed-out") {
      // The attempt has already waited its whole allowance.
      timeouts++;
      delay = 0;
    } else if (action === "back-off") {
      refusals++;
      delay = backOff();
    } else if (action === "retry") {
      // At once, but a service that keeps asking gets one attempt a second, not a busy loop.
      retries++;
      delay = retries === 1 ? 0 : reconnectMs;
    } else if (action === "tls") {
      delay = 0;
    } else if (action === "stop") {
      delay = null;
    } else {
      // Failed, or closed with no code that asks for more.
      delay = reconnectMs;
    }
    nextAt = now() + (delay ?? 0);
    return delay;
  }

  return {
    ended,
    /** How long the next attempt must still wait. */
    waitMs: () => Math.max(0, nextAt - now()),
    /** How long the next attempt may take before it is given up. */
    allowanceMs: () => Math.min(attemptCapMs, attemptMs * 2 ** timeouts),
    /** The network is back, or the member asked: the next attempt starts at once. */
    hurry: () => {
      nextAt = 0;
    },
    /** Refusals in a row since the last success. */
    refusals: () => refusals,
  };
}

export type RetryPlan = ReturnType<typeof createRetryPlan>;
