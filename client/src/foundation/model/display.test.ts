import { describe, expect, it } from "vitest";
import { countLabel, dateTime, initials, parseTime, relativeTime, sameDay, timeOfDay } from "./display";

const now = new Date(2025, 5, 15, 12, 0, 0);
const ago = (ms: number) => new Date(now.getTime() - ms).toISOString();
const min = 60_000;
const hour = 60 * min;

describe("relativeTime", () => {
  it.each([
    [59_000, "now"],
    [-5 * min, "now"],
    [min, "1m"],
    [59 * min + 59_000, "59m"],
    [61 * min, "1h"],
    [23 * hour + 59 * min, "23h"],
    [25 * hour, "Yesterday"],
    [47 * hour + 59 * min, "Yesterday"],
    [48 * hour, "2d"],
    [6 * 24 * hour, "6d"],
  ])("%d ms ago is %s", (ms, text) => {
    expect(relativeTime(ago(ms), now)).toBe(text);
  });

  it("shows the date from a week on, with a two-digit year only for other years", () => {
    const thisYear = relativeTime(new Date(2025, 2, 3, 9).toISOString(), now);
    expect(thisYear).toContain("3");
    expect(thisYear).not.toMatch(/25/);
    const lastYear = relativeTime(new Date(2024, 11, 30, 9).toISOString(), now);
    expect(lastYear).toMatch(/30/);
    expect(lastYear).toMatch(/24/);
  });

  it.each([[null], [undefined], [""], ["not a date"]])("%j is empty", (text) => {
    expect(relativeTime(text, now)).toBe("");
    expect(dateTime(text)).toBe("");
    expect(timeOfDay(text)).toBe("");
    expect(parseTime(text)).toBeNull();
  });
});

describe("dates and times", () => {
  it("shows the full date with hour and two-digit minute", () => {
    const text = dateTime(new Date(2025, 0, 7, 9, 5).toISOString());
    expect(text).toMatch(/2025/);
    expect(text).toMatch(/05/);
    expect(timeOfDay(new Date(2025, 0, 7, 9, 5).toISOString())).toMatch(/9.05/);
  });

  it.each([
    [new Date(2025, 0, 7, 0, 0), new Date(2025, 0, 7, 23, 59), true],
    [new Date(2025, 0, 7, 23, 59), new Date(2025, 0, 8, 0, 0), false],
    [new Date(2024, 0, 7), new Date(2025, 0, 7), false],
  ])("sameDay(%s, %s) is %j", (a, b, same) => {
    expect(sameDay(a, b)).toBe(same);
  });
});

describe("initials and counts", () => {
  it.each([
    ["  ana   maria  lopez ", "AM"],
    ["ana", "A"],
    ["élodie durand", "ÉD"],
    ["", "?"],
    ["   ", "?"],
    [null, "?"],
  ])("initials of %j are %s", (name, text) => {
    expect(initials(name)).toBe(text);
  });

  it.each([
    [1, "comment", undefined, "1 comment"],
    [3, "comment", undefined, "3 comments"],
    [0, "reply", "replies", "0 replies"],
  ])("%d %s", (n, noun, plural, text) => {
    expect(countLabel(n, noun, plural)).toBe(text);
  });
});
