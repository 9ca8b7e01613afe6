import { describe, expect, it } from "vitest";
import { z } from "zod";
import {
  closedRecord,
  flag,
  lenientList,
  num,
  openRecord,
  optionalNum,
  optionalText,
  withFallback,
} from "./read";

const ok = (schema: z.ZodType, value: unknown) => {
  const r = schema.safeParse(value);
  if (!r.success) throw new Error(`rejected ${JSON.stringify(value)}`);
  return r.data;
};
const fails = (schema: z.ZodType, value: unknown) => !schema.safeParse(value).success;

describe("flag", () => {
  it.each([
    [true, true],
    [1, true],
    [-2, true],
    ["1", true],
    ["true", true],
    [false, false],
    [0, false],
    ["0", false],
    ["yes", false],
    ["TRUE", false],
    [null, false],
    [{}, false],
  ])("%j reads as %j", (value, read) => {
    expect(ok(closedRecord({ f: flag(true) }), { f: value })).toEqual({ f: read });
  });

  it("takes its default only when the member is absent", () => {
    expect(ok(closedRecord({ on: flag(true), off: flag(false), none: flag() }), {})).toEqual({
      on: true,
      off: false,
      none: false,
    });
  });
});

describe("numbers", () => {
  it.each([
    [12, 12],
    ["12", 12],
    ["4.5", 4.5],
    [" 7 ", 7],
  ])("%j reads as %j", (value, read) => {
    expect(ok(num, value)).toBe(read);
  });

  it.each([["twelve"], [""], [null], [undefined], [true], [[1]], ["Infinity"]])("%j fails", (value) => {
    expect(fails(num, value)).toBe(true);
  });

  it("lets an optional number be null or absent", () => {
    const s = closedRecord({ n: optionalNum });
    expect(ok(s, { n: null })).toEqual({ n: null });
    expect(ok(s, {})).toEqual({});
    expect(fails(s, { n: "x" })).toBe(true);
  });
});

describe("lists", () => {
  const item = closedRecord({ id: num });
  it.each([
    [
      [{ id: 1 }, { id: "x" }, null, { id: "3" }],
      [{ id: 1 }, { id: 3 }],
    ],
    [{ id: 1 }, []],
    [null, []],
    ["[]", []],
  ])("lenient list of %j keeps %j", (value, read) => {
    expect(ok(lenientList(item), value)).toEqual(read);
  });

  it("is empty when the member is absent", () => {
    expect(ok(closedRecord({ items: lenientList(item) }), {})).toEqual({ items: [] });
  });

  it("a strict list fails on one bad element", () => {
    expect(fails(z.array(item), [{ id: 1 }, { id: "x" }])).toBe(true);
  });
});

describe("records", () => {
  const shape = { id: num, name: optionalText };

  it("closed records drop undeclared members; open records keep them", () => {
    expect(ok(closedRecord(shape), { id: 1, name: "Ana", extra: true })).toEqual({ id: 1, name: "Ana" });
    expect(ok(openRecord(shape), { id: 1, extra: true })).toEqual({ id: 1, extra: true });
  });

  it("optional text accepts text, null or absence and nothing else", () => {
    expect(ok(closedRecord(shape), { id: 1, name: null })).toEqual({ id: 1, name: null });
    expect(fails(closedRecord(shape), { id: 1, name: 5 })).toBe(true);
    expect(fails(closedRecord(shape), { name: "Ana" })).toBe(true);
  });

  it("a member with a fallback takes it instead of failing the record", () => {
    const s = closedRecord({ id: num, level: withFallback(z.enum(["all", "mentions", "none"]), "all") });
    expect(ok(s, { id: 1, level: "loud" })).toEqual({ id: 1, level: "all" });
    expect(ok(s, { id: 1 })).toEqual({ id: 1, level: "all" });
    expect(ok(s, { id: 1, level: "none" })).toEqual({ id: 1, level: "none" });
  });
});
