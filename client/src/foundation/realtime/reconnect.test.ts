import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAttempts, type Handshake, type Runner, type Strategy } from "./pusherClient";
import { type AttemptEnd, closeAction, createRetryPlan } from "./reconnect";

describe("close codes", () => {
  it.each([
    [null, "reconnect"],
    [1000, "reconnect"],
    [1001, "reconnect"],
    [1002, "back-off"],
    [1004, "back-off"],
    [1005, "reconnect"],
    [1006, "reconnect"],
    [3999, "reconnect"],
    [4000, "tls"],
    [4001, "stop"],
    [4099, "stop"],
    [4100, "back-off"],
    [4199, "back-off"],
    [4200, "retry"],
    [4299, "retry"],
    [4300, "stop"],
    [4999, "stop"],
    [Number.NaN, "reconnect"],
  ])("%s → %s", (code, action) => {
    expect(closeAction(code)).toBe(action);
  });
});

const refused = (code = 4100): AttemptEnd => ({ kind: "closed", code });
const failed: AttemptEnd = { kind: "failed" };
const connected: AttemptEnd = { kind: "connected" };

describe("the retry plan", () => {
  // random() = 0 keeps back-off waits at their full length, so the doubling is exact.
  const plan = () => createRetryPlan({ random: () => 0, now: () => 0 });

  it.each<[string, AttemptEnd[], (number | null)[]]>([
    ["a service that is down: every second", [failed, failed, failed, failed], [1000, 1000, 1000, 1000]],
    [
      "refusals double up to the cap",
      Array.from({ length: 8 }, () => refused()),
      [1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000],
    ],
    ["protocol errors back off as well", [refused(1002), refused(1003), refused(4150)], [1000, 2000, 4000]],
    [
      "success starts the back-off over",
      [refused(), refused(), refused(), connected, refused()],
      [1000, 2000, 4000, 0, 1000],
    ],
    ["a failure between refusals keeps the streak", [refused(), failed, refused()], [1000, 1000, 2000]],
    [
      "a close without a special code is a plain reconnect",
      [refused(), { kind: "closed", code: 1006 }, { kind: "closed", code: null }],
      [1000, 1000, 1000],
    ],
    [
      "retry-now codes: once at once, then once a second",
      [refused(4200), refused(4200), refused(4201)],
      [0, 1000, 1000],
    ],
    [
      "a retry-now after something else is at once again",
      [refused(4200), failed, refused(4200)],
      [0, 1000, 0],
    ],
    ["TLS only: at once", [refused(4000)], [0]],
    ["refused for good: no retry", [refused(4001), refused(4300)], [null, null]],
    ["an attempt that used its allowance is followed at once", [{ kind: "timed-out" }], [0]],
  ])("%s", (_, ends, delays) => {
    const p = plan();
    expect(ends.map((end) => p.ended(end))).toEqual(delays);
  });

  it("spreads later back-offs over their top quarter; the first stays one second", () => {
    for (const r of [0, 0.5, 0.999]) {
      const p = createRetryPlan({ random: () => r, now: () => 0 });
      const delays = Array.from({ length: 7 }, () => p.ended(refused()) as number);
      expect(delays[0]).toBe(1000);
      const full = [1000, 2000, 4000, 8000, 16000, 30000, 30000];
      delays.forEach((d, i) => {
        expect(d).toBeLessThanOrEqual(full[i]);
        expect(d).toBeGreaterThanOrEqual(full[i] * 0.75);
      });
      // Still growing, whatever the spread: the next wait is never shorter until the cap.
      for (let i = 1; i < 5; i++) expect(delays[i]).toBeGreaterThan(delays[i - 1]);
    }
  });

  it("counts the wait from the end of the attempt, and hurry() drops it but not the streak", () => {
    let now = 10_000;
    const p = createRetryPlan({ random: () => 0, now: () => now });
    for (let i = 0; i < 4; i++) p.ended(refused());
    expect(p.waitMs()).toBe(8000);
    now += 3000;
    expect(p.waitMs()).toBe(5000);
    p.hurry();
    expect(p.waitMs()).toBe(0);
    expect(p.ended(refused())).toBe(16000);
  });

  it("gives attempts 15 s, doubling to 60 s while they run out, and 15 s again after a success", () => {
    const p = plan();
    const allowances = [p.allowanceMs()];
    for (let i = 0; i < 3; i++) {
      p.ended({ kind: "timed-out" });
      allowances.push(p.allowanceMs());
    }
    p.ended(failed);
    allowances.push(p.allowanceMs());
    p.ended(connected);
    allowances.push(p.allowanceMs());
    expect(allowances).toEqual([15000, 30000, 60000, 60000, 60000, 15000]);
  });
});

type Step = "fail" | "connect" | "hang" | number;

// What pusher-js's handshake calls each kind of answer.
const pusherAction = {
  tls: "tls_only",
  stop: "refused",
  "back-off": "backoff",
  retry: "retry",
  reconnect: "backoff",
};

/** A transport that plays one scripted outcome per attempt (a number is the service's close code). */
function scriptedTransport(script: Step[]) {
  const starts: number[] = [];
  const aborted: number[] = [];
  const t0 = Date.now();
  const transport: Strategy = {
    isSupported: () => true,
    connect(_priority, callback) {
      const index = starts.length;
      starts.push(Date.now() - t0);
      const step = script[index] ?? "hang";
      // Sockets fail or answer after a few milliseconds, never inside connect().
      const timer =
        step === "hang"
          ? undefined
          : setTimeout(() => {
              if (step === "fail") callback(new Error("socket closed"));
              else if (step === "connect") callback(null, { action: "connected" });
              else
                callback(null, { action: pusherAction[closeAction(step)], error: { data: { code: step } } });
            }, 5);
      const runner: Runner = {
        abort: () => {
          clearTimeout(timer);
          aborted.push(index);
        },
        forceMinPriority: () => {},
      };
      return runner;
    },
  };
  return { transport, starts, aborted };
}

function run(script: Step[], ms: number) {
  const plan = createRetryPlan({ random: () => 0 });
  const attempts = createAttempts(plan);
  const { transport, starts, aborted } = scriptedTransport(script);
  const handed: Handshake[] = [];
  const runner = attempts.strategy(transport).connect(0, (error, handshake) => {
    expect(error).toBeNull();
    if (handshake) handed.push(handshake);
  });
  vi.advanceTimersByTime(ms);
  // Attempt start times in whole seconds after the first.
  const seconds = () => starts.map((t) => Math.floor(t / 1000));
  return { plan, attempts, runner, starts, seconds, aborted, handed };
}

describe("attempts against a scripted service", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, Step[], number, number[], string | null]>([
    [
      "an outage of 5 s: found again a second after it ends",
      ["fail", "fail", "fail", "fail", "fail", "connect"],
      60_000,
      [0, 1, 2, 3, 4, 5],
      "connected",
    ],
    ["refusals thin out", Array(8).fill(4100), 120_000, [0, 1, 3, 7, 15, 31, 61, 91], null],
    [
      "a back-off close code mid-way, then the service is down",
      [4100, 4100, "fail", "connect"],
      60_000,
      [0, 1, 3, 4],
      "connected",
    ],
    [
      "an attempt that hangs is given 15, 30 and 60 s",
      ["hang", "hang", "hang", "connect"],
      200_000,
      [0, 15, 45, 105],
      "connected",
    ],
    ["refused for good: the manager hears it and nothing more is tried", [4001], 60_000, [0], "refused"],
    ["TLS only: the manager hears it to switch", [4000], 60_000, [0], "tls_only"],
    ["retry-now: at once, then a second apart", [4200, 4200, "connect"], 60_000, [0, 0, 1], "connected"],
  ])("%s", (_, script, ms, seconds, handed) => {
    const r = run(script, ms);
    expect(r.seconds()).toEqual(seconds);
    expect(r.handed.map((h) => h.action)).toEqual(handed === null ? [] : [handed]);
  });

  it("a service refusing for ten minutes is tried about twice a minute, not 600 times", () => {
    const r = run(Array(1000).fill(4100), 600_000);
    expect(r.starts.length).toBeLessThanOrEqual(25);
    const lastMinute = r.starts.filter((t) => t >= 540_000).length;
    expect(lastMinute).toBeLessThanOrEqual(2);
  });

  it("after a success the next round of refusals starts at one second again", () => {
    const plan = createRetryPlan({ random: () => 0 });
    const attempts = createAttempts(plan);
    const { transport, starts } = scriptedTransport([4100, 4100, 4100, "connect", 4100, 4100]);
    attempts.strategy(transport).connect(0, () => {});
    vi.advanceTimersByTime(10_000);
    expect(starts).toHaveLength(4);
    // The manager starts over after the connected socket closes: at once, then a second later.
    attempts.strategy(transport).connect(0, () => {});
    expect(starts).toHaveLength(5);
    vi.advanceTimersByTime(1_500);
    expect(starts).toHaveLength(6);
    expect(starts[5] - starts[4]).toBeGreaterThanOrEqual(1000);
    expect(starts[5] - starts[4]).toBeLessThan(1100);
  });

  it("hurry() starts a waiting attempt now; the back-off resumes after it", () => {
    const r = run(Array(8).fill(4100), 8_000);
    expect(r.seconds()).toEqual([0, 1, 3, 7]);
    r.attempts.hurry();
    expect(r.starts).toHaveLength(5);
    const hurried = r.starts[4];
    vi.advanceTimersByTime(20_000);
    expect(r.starts[5] - hurried).toBeGreaterThanOrEqual(16_000);
  });

  it("abort stops the wait, the attempt in flight and any callback", () => {
    const r = run(["fail", "hang"], 1_500);
    expect(r.starts).toHaveLength(2);
    r.runner.abort();
    expect(r.aborted).toEqual([1]);
    r.attempts.hurry();
    vi.advanceTimersByTime(120_000);
    expect(r.starts).toHaveLength(2);
    expect(r.handed).toEqual([]);
  });

  it("a transport that answers late after its allowance ran out is ignored", () => {
    const plan = createRetryPlan({ attemptMs: 100 });
    const attempts = createAttempts(plan);
    const callbacks: ((e: unknown, h?: Handshake) => void)[] = [];
    const handed: string[] = [];
    let count = 0;
    attempts
      .strategy({
        isSupported: () => true,
        connect(_p, callback) {
          count++;
          callbacks.push(callback);
          return { abort: () => {}, forceMinPriority: () => {} };
        },
      })
      .connect(0, (_e, h) => handed.push(h?.action ?? "?"));
    vi.advanceTimersByTime(150);
    expect(count).toBe(2);
    callbacks[0](null, { action: "connected" });
    expect(handed).toEqual([]);
  });
});
