import { describe, expect, it } from "vitest";
import { message } from "../testing/chatFixtures";
import { dividerFor, needsOlderPage } from "./unread";

const me = 7;
// Messages 1..n; every id in `mine` is the member's own.
function timeline(n: number, mine: readonly number[] = []) {
  return Array.from({ length: n }, (_, i) =>
    message(i + 1, { user: { id: mine.includes(i + 1) ? me : 20 + (i % 3), name: "Someone" } }),
  );
}

describe("the divider", () => {
  it.each([
    { what: "nothing unread", n: 10, mine: [], count: 0, divider: null },
    { what: "before the 3rd newest from others", n: 10, mine: [], count: 3, divider: 8 },
    { what: "own messages are stepped over", n: 10, mine: [8, 9, 10], count: 2, divider: 6 },
    { what: "more unread than loaded: the oldest from others", n: 5, mine: [1], count: 9, divider: 2 },
    { what: "only own messages", n: 3, mine: [1, 2, 3], count: 2, divider: null },
    { what: "a negative count", n: 3, mine: [], count: -4, divider: null },
  ])("$what", ({ n, mine, count, divider }) => {
    expect(dividerFor(timeline(n, mine), me, count)).toBe(divider);
  });
});

describe("loading older pages before the final count", () => {
  const base = {
    targetGiven: false,
    count: 7,
    messages: timeline(
      50,
      Array.from({ length: 47 }, (_, i) => i + 1),
    ),
    myId: me,
    hasOlder: true,
    olderFailed: false,
    pagesLoaded: 1,
  };
  it.each([
    { what: "7 unread, 3 from others loaded", change: {}, load: true },
    { what: "opened at a message", change: { targetGiven: true }, load: false },
    { what: "no older page", change: { hasOlder: false }, load: false },
    { what: "the last older load failed", change: { olderFailed: true }, load: false },
    { what: "six pages loaded already", change: { pagesLoaded: 6 }, load: false },
    { what: "five pages loaded", change: { pagesLoaded: 5 }, load: true },
    { what: "enough from others", change: { count: 3 }, load: false },
  ])("$what", ({ change, load }) => {
    expect(needsOlderPage({ ...base, ...change })).toBe(load);
  });
});
