import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { createRowKeeper, firstVisibleRow, middleRow, settleMs } from "./keepVisibleRow";

/**
 * A scroll area 400 px tall over a column of rows: a note of `note` px, then the rows, each
 * placed by the heights before it. Rects follow the scroll position as an engine's would.
 */
function column(heights: number[], note = 0) {
  const view = 400;
  const state = { heights: [...heights], note, scrollTop: 0 };
  const placeOf = (i: number) => state.note + state.heights.slice(0, i).reduce((a, b) => a + b, 0);
  const total = () => placeOf(state.heights.length);
  const rect = (top: number, height: number) => ({ top, bottom: top + height }) as DOMRect;
  const area = {
    getBoundingClientRect: () => rect(0, view),
    get scrollTop() {
      return state.scrollTop;
    },
    set scrollTop(v: number) {
      state.scrollTop = Math.max(0, Math.min(v, Math.max(0, total() - view)));
    },
  } as unknown as HTMLElement;
  const rows = state.heights.map(
    (_, i) =>
      ({
        isConnected: true,
        getBoundingClientRect: () => rect(placeOf(i) - state.scrollTop, state.heights[i] as number),
      }) as unknown as Element,
  );
  const onScreen = (i: number) => placeOf(i) - state.scrollTop;
  return { state, area, rows, onScreen };
}

describe("middleRow", () => {
  it.each([
    // scrollTop, the row across y = 200 among rows of 50 px
    [0, 4],
    [10, 4],
    [49, 4],
    [50, 5],
    [600, 16],
  ])("at scrollTop %i it is row %i", (scrollTop, expected) => {
    const c = column(Array(20).fill(50));
    c.area.scrollTop = scrollTop;
    expect(middleRow(c.area, c.rows)).toBe(c.rows[expected]);
  });

  it("is the last row when all rows end above the middle, the first when all start below", () => {
    const few = column([50, 50]);
    expect(middleRow(few.area, few.rows)).toBe(few.rows[1]);
    const low = column([50, 50], 300);
    expect(middleRow(low.area, low.rows)).toBe(low.rows[0]);
    expect(middleRow(low.area, [])).toBeNull();
  });
});

describe("firstVisibleRow", () => {
  it.each([
    // scrollTop, the first row not wholly above the top among rows of 50 px
    [0, 0],
    [49, 0],
    [50, 1],
    [51, 1],
    [600, 12],
  ])("at scrollTop %i it is row %i", (scrollTop, expected) => {
    const c = column(Array(20).fill(50));
    c.area.scrollTop = scrollTop;
    expect(firstVisibleRow(c.area, c.rows)).toBe(c.rows[expected]);
  });

  it("is nothing without rows", () => {
    const c = column([]);
    expect(firstVisibleRow(c.area, [])).toBeNull();
  });
});

type Mode = "scrolling" | "at rest";

/** A keeper holding as it would while the member scrolls, or once they have stopped. */
function keeperFor(c: ReturnType<typeof column>, mode: Mode) {
  const clock = { now: 10_000 };
  const keeper = createRowKeeper(c.area, c.rows, () => clock.now);
  if (mode === "scrolling") keeper.scrolled();
  return { keeper, clock };
}

/** The row a keeper in that mode holds. */
const heldRow = (c: ReturnType<typeof column>, mode: Mode) =>
  (mode === "scrolling" ? middleRow(c.area, c.rows) : firstVisibleRow(c.area, c.rows)) as Element;

describe("createRowKeeper", () => {
  it.each([
    // what changes; how far the area scrolls while scrolling (the middle row kept) and at rest
    // (the first row in view kept). The view shows rows 20 to 27; row 24 is across the middle.
    ["a row above the view grows", (s: { heights: number[] }) => (s.heights[2] = 80), 30, 30],
    ["a row above the middle, in view, shrinks", (s: { heights: number[] }) => (s.heights[23] = 20), -30, 0],
    ["the first row in view grows", (s: { heights: number[] }) => (s.heights[20] = 90), 40, 0],
    ["a row below the middle grows", (s: { heights: number[] }) => (s.heights[30] = 120), 0, 0],
    ["the note above all rows appears", (s: { note: number }) => (s.note = 40), 40, 40],
    ["a row moves by less than a pixel", (s: { heights: number[] }) => (s.heights[2] = 50.6), 0, 0],
  ] as const)("%s", (_, change, whileScrolling, atRest) => {
    for (const [mode, expected] of [
      ["scrolling", whileScrolling],
      ["at rest", atRest],
    ] as const) {
      const c = column(Array(60).fill(50));
      c.area.scrollTop = 1000;
      const { keeper } = keeperFor(c, mode);
      keeper.hold();
      const held = heldRow(c, mode);
      const before = held.getBoundingClientRect().top;
      (change as (s: typeof c.state) => void)(c.state);
      expect(keeper.keep(), mode).toBe(expected);
      // The held row stays within a pixel, however far the others moved.
      expect(Math.abs(held.getBoundingClientRect().top - before), mode).toBeLessThan(1);
    }
  });

  it("keeps the middle row while the member scrolls, and the first in view once they stop", () => {
    const c = column(Array(60).fill(50));
    c.area.scrollTop = 1000;
    const { keeper, clock } = keeperFor(c, "scrolling");
    keeper.hold();
    clock.now += settleMs - 1;
    c.state.heights[22] = 80;
    expect(keeper.keep()).toBe(30);
    clock.now += settleMs;
    keeper.hold();
    c.state.heights[22] = 50;
    // At rest the first row in view is kept: the row below it shrinking moves nothing.
    expect(keeper.keep()).toBe(0);
  });

  it("lets the member's own scrolling be: the held place does not change by scrolling", () => {
    const c = column(Array(60).fill(50));
    c.area.scrollTop = 1000;
    const { keeper } = keeperFor(c, "scrolling");
    keeper.hold();
    c.area.scrollTop = 700;
    expect(keeper.keep()).toBe(0);
    expect(c.area.scrollTop).toBe(700);
  });

  it.each([
    // where the member had scrolled to when the draw came; what the draw scrolls by
    { from: 2550, scrolled: -50 },
    { from: 2450, scrolled: -150 },
  ])(
    "puts its row back after rows above it went and the engine pulled the scroll back itself, from $from",
    ({ from, scrolled }) => {
      for (const mode of ["scrolling", "at rest"] as const) {
        const c = column(Array(60).fill(50));
        c.area.scrollTop = 2550;
        const { keeper } = keeperFor(c, mode);
        keeper.hold();
        const held = heldRow(c, mode);
        c.area.scrollTop = from;
        const before = held.getBoundingClientRect().top;
        for (let i = 0; i < 10; i++) c.state.heights[i] = 0;
        // Laid out again, the content is 2,500 px: the engine scrolls to its new end by itself.
        c.state.scrollTop = Math.min(c.state.scrollTop, 2500 - 400);
        expect(keeper.keep(from), mode).toBe(scrolled);
        expect(held.getBoundingClientRect().top, mode).toBe(before);
      }
    },
  );

  it("holds another row when the held one is gone", () => {
    const c = column(Array(60).fill(50));
    c.area.scrollTop = 1000;
    const { keeper } = keeperFor(c, "scrolling");
    keeper.hold();
    const held = middleRow(c.area, c.rows) as { isConnected: boolean };
    held.isConnected = false;
    c.state.note = 100;
    expect(keeper.keep()).toBeNull();
    c.state.note = 150;
    expect(keeper.keep()).toBe(50);
  });

  it.each(["scrolling", "at rest"] as const)(
    "%s, keeps its row where it was whatever rows above it change, short of the area's ends",
    (mode) => {
      const heights = fc.array(fc.integer({ min: 20, max: 200 }), { minLength: 40, maxLength: 80 });
      fc.assert(
        fc.property(
          heights,
          fc.array(fc.tuple(fc.nat(), fc.integer({ min: 20, max: 200 })), { maxLength: 10 }),
          fc.double({ min: 0.2, max: 0.7, noNaN: true }),
          (start, changes, at) => {
            const c = column(start);
            const room = start.reduce((a, b) => a + b, 0) - 400;
            c.area.scrollTop = Math.floor(room * at);
            const { keeper } = keeperFor(c, mode);
            keeper.hold();
            const i = c.rows.indexOf(heldRow(c, mode));
            if (i === 0) return;
            const before = c.onScreen(i);
            const place = before + c.state.scrollTop;
            for (const [which, height] of changes) c.state.heights[which % i] = height;
            const wanted = c.state.scrollTop + (c.onScreen(i) + c.state.scrollTop - place);
            const newRoom = c.state.heights.reduce((a, b) => a + b, 0) - 400;
            keeper.keep();
            // Unless the area cannot scroll that far, the row is back within a pixel.
            if (wanted >= 0 && wanted <= newRoom) expect(Math.abs(c.onScreen(i) - before)).toBeLessThan(1);
          },
        ),
      );
    },
  );
});
