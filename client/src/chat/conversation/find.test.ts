import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { message } from "../testing/chatFixtures";
import { findMatches, findStatus, newerMatch, olderMatch } from "./find";

const messages = [
  message(1, { content: "Lunch at noon?" }),
  message(2, { type: "audio", content: null, transcript: "Remember the BOARD pack" }),
  message(3, { content: "@[4821:Ann Lee] can you book it" }),
  message(4, { content: "board meeting moved", is_deleted: true }),
  message(5, { content: "The board is ready" }),
];

describe("matches", () => {
  it.each([
    { query: "board", ids: [2, 5] },
    { query: "  BOARD ", ids: [2, 5] },
    { query: "ann lee", ids: [3] },
    { query: "@Ann", ids: [3] },
    // the token's id and brackets are never text
    { query: "4821", ids: [] },
    { query: "[", ids: [] },
    { query: ":Ann", ids: [] },
    { query: "   ", ids: [] },
  ])("'$query'", ({ query, ids }) => {
    expect(findMatches(messages, query)).toEqual(ids);
  });

  it("a mention's digits never match, whatever the id", () => {
    fc.assert(
      fc.property(
        fc.integer({ min: 1, max: 2 ** 40 }),
        fc.stringMatching(/^[A-Za-z ]{1,12}$/),
        (id, name) => {
          const m = message(1, { content: `hi @[${id}:${name}]` });
          expect(findMatches([m], String(id))).toEqual([]);
        },
      ),
    );
  });
});

describe("stepping and the status", () => {
  it("the newest match is 1 and older ones count up; both ways wrap", () => {
    expect(findStatus("", 0, null)).toBe("");
    expect(findStatus("x", 0, null)).toBe("No matches");
    expect(findStatus("x", 3, 2)).toBe("1 of 3");
    expect(findStatus("x", 3, 0)).toBe("3 of 3");
    expect(olderMatch(3, 2)).toBe(1);
    expect(olderMatch(3, 0)).toBe(2);
    expect(newerMatch(3, 2)).toBe(0);
    expect(newerMatch(3, 0)).toBe(1);
    expect(olderMatch(0, null)).toBeNull();
  });
});
