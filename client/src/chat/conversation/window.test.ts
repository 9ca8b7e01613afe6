import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  extendNewer,
  extendOlder,
  latestSpan,
  maxDrawn,
  openingSpan,
  resolveWindow,
  type Span,
  spanAround,
  windowOf,
} from "./window";

const ids = (n: number) => Array.from({ length: n }, (_, i) => i + 1);
const size = (s: Span) => s.end - s.start + 1;

describe("the window's first place", () => {
  it.each([
    // loaded, position of the target or divider, expected span
    { n: 50, at: 45, span: { start: 0, end: 49 } },
    { n: 1000, at: 500, span: { start: 490, end: 789 } },
    // near the newest: 10 before (n - 110), so a full screen of older messages shows too
    { n: 1000, at: 990, span: { start: 880, end: 999 } },
    { n: 1000, at: 0, span: { start: 0, end: 299 } },
  ])("opening at $at of $n", ({ n, at, span }) => {
    expect(openingSpan(n, at)).toEqual(span);
  });

  it("without a target or divider holds the last 120 and follows the newest", () => {
    expect(latestSpan(4000)).toEqual({ start: 3880, end: 3999 });
    expect(windowOf(ids(4000), latestSpan(4000))).toEqual({ first: 3881, last: null });
    expect(latestSpan(30)).toEqual({ start: 0, end: 29 });
  });

  it("scrolling to a message outside starts 10 before it", () => {
    expect(spanAround(4000, 100)).toEqual({ start: 90, end: 389 });
    expect(spanAround(4000, 3995)).toEqual({ start: 3985, end: 3999 });
  });
});

describe("growing the window", () => {
  it.each([
    { span: { start: 1000, end: 1299 }, older: { start: 880, end: 1179 } },
    { span: { start: 50, end: 149 }, older: { start: 0, end: 149 } },
    { span: { start: 0, end: 99 }, older: { start: 0, end: 99 } },
  ])("older from $span.start", ({ span, older }) => {
    expect(extendOlder(span)).toEqual(older);
  });

  it.each([
    { n: 4000, span: { start: 1000, end: 1299 }, newer: { start: 1120, end: 1419 } },
    { n: 1350, span: { start: 1000, end: 1299 }, newer: { start: 1120, end: 1349 } },
  ])("newer from $span.end of $n", ({ n, span, newer }) => {
    expect(extendNewer(n, span)).toEqual(newer);
  });

  it("never holds more than 300, whichever way and however often it moves", () => {
    fc.assert(
      fc.property(
        fc.integer({ min: 1, max: 5000 }),
        fc.array(fc.constantFrom("older", "newer", "around"), { maxLength: 60 }),
        fc.nat(),
        (n, moves, seed) => {
          let span = latestSpan(n);
          for (const [i, move] of moves.entries()) {
            span =
              move === "older"
                ? extendOlder(span)
                : move === "newer"
                  ? extendNewer(n, span)
                  : spanAround(n, (seed + i * 7919) % n);
            expect(size(span)).toBeLessThanOrEqual(maxDrawn);
            expect(span.start).toBeGreaterThanOrEqual(0);
            expect(span.end).toBeLessThan(n);
            expect(span.start).toBeLessThanOrEqual(span.end);
          }
        },
      ),
    );
  });
});

describe("resolving the window over what is loaded", () => {
  it("a following window that grows past 300 is cut from the top at the bottom, else at the bottom", () => {
    const all = ids(400);
    const following = { first: 51, last: null };
    expect(resolveWindow(all, following, true)).toEqual({ start: 100, end: 399 });
    expect(resolveWindow(all, following, false)).toEqual({ start: 50, end: 349 });
  });

  it("a first message that left keeps the place it had", () => {
    const all = ids(100).filter((id) => id !== 41);
    expect(resolveWindow(all, { first: 41, last: 60 }, false, { start: 40, end: 59 })).toEqual({
      start: 40,
      end: 58,
    });
  });

  it("no messages draws nothing", () => {
    expect(resolveWindow([], { first: 1, last: null }, true)).toEqual({ start: 0, end: -1 });
  });
});
