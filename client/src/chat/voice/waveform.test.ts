import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { barsOf, waveformOf } from "./waveform";

describe("waveformOf", () => {
  it.each([
    ["no levels", [], []],
    ["silence", [0, 0, 0], [0, 0, 0]],
    ["bad levels count as 0", [Number.NaN, -1, Number.POSITIVE_INFINITY, 0.25, 1], [0, 0, 0, 50, 100]],
    ["loudest is 100, others by square root", [0.04, 0.16, 1, 0.36], [20, 40, 100, 60]],
  ])("%s", (_, levels, expected) => {
    expect(waveformOf(levels)).toEqual(expected);
  });

  it("gives 10 values for 10 levels with the loudest at 100, and 64 for 200", () => {
    const ten = waveformOf(Array.from({ length: 10 }, (_, i) => (i + 1) / 20));
    expect(ten).toHaveLength(10);
    expect(Math.max(...ten)).toBe(100);
    expect(ten[9]).toBe(100);
    const many = waveformOf(Array.from({ length: 200 }, (_, i) => i % 7));
    expect(many).toHaveLength(64);
  });

  it("keeps a bucket's peak: one loud level among 200 is not averaged away", () => {
    const levels = new Array(200).fill(0.01);
    levels[101] = 1;
    const w = waveformOf(levels);
    expect(w.filter((v) => v === 100)).toHaveLength(1);
  });

  it("always answers min(64, n) whole numbers within 0..100, whatever arrives", () => {
    fc.assert(
      fc.property(fc.array(fc.oneof(fc.double(), fc.integer())), (levels) => {
        const w = waveformOf(levels);
        expect(w).toHaveLength(Math.min(64, levels.length));
        for (const v of w) expect(Number.isInteger(v) && v >= 0 && v <= 100).toBe(true);
      }),
    );
  });
});

describe("barsOf", () => {
  it.each([
    ["empty waveform", [], 4, [0, 0, 0, 0]],
    ["one value spreads over every bar", [50], 3, [0.5, 0.5, 0.5]],
    ["out of range and non-finite values", [150, -20, Number.NaN, 100], 4, [1, 0, 0, 1]],
    ["bars average their share", [0, 100, 50, 50], 2, [0.5, 0.5]],
  ])("%s", (_, waveform, bars, expected) => {
    expect(barsOf(waveform, bars)).toEqual(expected);
  });

  it("answers the asked number of heights within 0..1 for any waveform from the service", () => {
    fc.assert(
      fc.property(fc.array(fc.double()), fc.integer({ min: 0, max: 80 }), (waveform, bars) => {
        const out = barsOf(waveform, bars);
        expect(out).toHaveLength(bars);
        for (const h of out) expect(h >= 0 && h <= 1).toBe(true);
      }),
    );
  });
});
