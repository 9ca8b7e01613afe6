import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { clockTime } from "./format";

const clock = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });

describe("clockTime", () => {
  it("shows each time as the formatter would, however many times share a minute of the day", () => {
    // Times spread over years, so the same hour and minute recur on many days and across any
    // change of the clocks.
    const times = fc.integer({ min: Date.UTC(2020, 0, 1), max: Date.UTC(2030, 0, 1) });
    fc.assert(
      fc.property(fc.array(times, { minLength: 1, maxLength: 50 }), (stamps) => {
        for (const ms of stamps) {
          const date = new Date(ms);
          expect(clockTime(date.toISOString())).toBe(clock.format(date));
        }
      }),
    );
  });

  it.each([null, undefined, "", "not a time"])("shows nothing for %j", (text) => {
    expect(clockTime(text)).toBe("");
  });
});
