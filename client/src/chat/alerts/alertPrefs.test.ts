import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localKeys } from "../../foundation/session/keys";
import { type TextStorage, webStorage } from "../../foundation/session/storage";
import { globalTimers } from "../timers";
import { type AlertPrefs, createAlertPrefs, defaultAlertPrefs, isPaused, readAlertPrefs } from "./alertPrefs";

const hour = 3_600_000;
const start = Date.UTC(2025, 2, 1, 9, 0, 0);

const prefsWith = (change: Partial<AlertPrefs>): AlertPrefs => ({ ...defaultAlertPrefs, ...change });

describe("reading stored alert preferences", () => {
  it.each<[string, string | null, AlertPrefs]>([
    ["nothing stored", null, defaultAlertPrefs],
    ["empty text", "", defaultAlertPrefs],
    ["not JSON", "{enabled: false", defaultAlertPrefs],
    ["JSON null", "null", defaultAlertPrefs],
    ["a number", "42", defaultAlertPrefs],
    ["a string", '"mentions"', defaultAlertPrefs],
    ["a list", '[false, "mentions"]', defaultAlertPrefs],
    ["an empty object", "{}", defaultAlertPrefs],
    [
      "everything set",
      '{"enabled":false,"mode":"mentions","mutedGroups":[4,9],"pausedUntil":1700000000000,"hidePreviews":true}',
      {
        enabled: false,
        mode: "mentions",
        mutedGroups: [4, 9],
        pausedUntil: 1700000000000,
        hidePreviews: true,
      },
    ],
    ["enabled off only as false", '{"enabled":"false"}', defaultAlertPrefs],
    ["enabled 0 is not false", '{"enabled":0}', defaultAlertPrefs],
    ["enabled null is not false", '{"enabled":null}', defaultAlertPrefs],
    ["mode in capitals", '{"mode":"MENTIONS"}', defaultAlertPrefs],
    ["mode of another kind", '{"mode":"none"}', defaultAlertPrefs],
    [
      "muted ids: non-numbers dropped",
      '{"mutedGroups":[1,"2",null,{"id":3},[4],true,5]}',
      prefsWith({ mutedGroups: [1, 5] }),
    ],
    ["muted ids: a number beyond range", '{"mutedGroups":[1e999,-1e999,7]}', prefsWith({ mutedGroups: [7] })],
    ["muted ids: an object", '{"mutedGroups":{"0":1}}', defaultAlertPrefs],
    ["muted ids: a string", '{"mutedGroups":"1,2"}', defaultAlertPrefs],
    ["pause as text", '{"pausedUntil":"1700000000000"}', defaultAlertPrefs],
    ["pause beyond range", '{"pausedUntil":1e999}', defaultAlertPrefs],
    ["pause in the past is kept", '{"pausedUntil":5}', prefsWith({ pausedUntil: 5 })],
    ["previews hidden only as true", '{"hidePreviews":"true"}', defaultAlertPrefs],
    ["previews hidden 1 is not true", '{"hidePreviews":1}', defaultAlertPrefs],
    [
      "unknown keys ignored",
      '{"enabled":true,"sound":"ding","__proto__":{"enabled":false}}',
      defaultAlertPrefs,
    ],
  ])("%s", (_name, text, expected) => {
    expect(readAlertPrefs(text)).toEqual(expected);
  });

  it("never throws and always gives well-formed preferences, whatever is stored", () => {
    const stored = fc.oneof(
      fc.string(),
      fc.json(),
      fc
        .record(
          {
            enabled: fc.jsonValue(),
            mode: fc.oneof(fc.constantFrom("all", "mentions"), fc.jsonValue()),
            mutedGroups: fc.oneof(fc.array(fc.jsonValue()), fc.jsonValue()),
            pausedUntil: fc.jsonValue(),
            hidePreviews: fc.jsonValue(),
          },
          { requiredKeys: [] },
        )
        .map((value) => JSON.stringify(value)),
    );
    fc.assert(
      fc.property(stored, (text) => {
        const prefs = readAlertPrefs(text);
        expect(typeof prefs.enabled).toBe("boolean");
        expect(["all", "mentions"]).toContain(prefs.mode);
        expect(prefs.mutedGroups.every(Number.isFinite)).toBe(true);
        expect(prefs.pausedUntil === null || Number.isFinite(prefs.pausedUntil)).toBe(true);
        expect(typeof prefs.hidePreviews).toBe("boolean");
      }),
      { seed: 20250301, numRuns: 500 },
    );
  });
});

// jsdom's local storage queues a storage event on a timer per write; this one keeps timer counts exact.
function memoryStorage(): TextStorage & { items: Map<string, string> } {
  const items = new Map<string, string>();
  return {
    items,
    read: (key) => items.get(key) ?? null,
    write: (key, value) => void items.set(key, value),
    remove: (key) => void items.delete(key),
    removePrefixed: () => {},
  };
}

describe("the alert preferences store", () => {
  let storage = memoryStorage();
  beforeEach(() => {
    storage = memoryStorage();
    vi.useFakeTimers();
    vi.setSystemTime(start);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const open = (from: TextStorage = storage) =>
    createAlertPrefs({ storage: from, now: () => Date.now(), timers: globalTimers });
  const stored = () => JSON.parse(storage.read(localKeys.alerts) ?? "null");

  it("writes the whole record on every change and tells subscribers", () => {
    const prefs = open();
    const told = vi.fn();
    prefs.subscribe(told);
    prefs.set({ mode: "mentions" });
    expect(stored()).toEqual({ ...defaultAlertPrefs, mode: "mentions" });
    prefs.set({ hidePreviews: true, enabled: undefined });
    expect(prefs.get()).toEqual(prefsWith({ mode: "mentions", hidePreviews: true }));
    expect(told).toHaveBeenCalledTimes(2);
    expect(open().get()).toEqual(prefs.get());
  });

  it("mutes a group once and unmutes it, however often it was stored", () => {
    storage.write(localKeys.alerts, '{"mutedGroups":[3,8,3]}');
    const prefs = open();
    prefs.toggleMute(3);
    expect(prefs.get().mutedGroups).toEqual([8]);
    prefs.toggleMute(5);
    expect(prefs.get().mutedGroups).toEqual([8, 5]);
    expect(stored().mutedGroups).toEqual([8, 5]);
  });

  it("keeps working in memory when storage refuses writes", () => {
    const refusing = webStorage(
      () =>
        ({
          getItem: () => null,
          setItem: () => {
            throw new DOMException("full", "QuotaExceededError");
          },
        }) as unknown as Storage,
    );
    const prefs = open(refusing);
    prefs.set({ enabled: false });
    expect(prefs.get().enabled).toBe(false);
  });

  it.each([
    [1, start + hour],
    [8, start + 8 * hour],
    [0.5, start + hour / 2],
    [0, null],
    [-3, null],
  ])("pause(%s) pauses until %s", (hours, until) => {
    const prefs = open();
    prefs.pause(2);
    prefs.pause(hours);
    expect(prefs.get().pausedUntil).toBe(until);
    expect(isPaused(prefs.get(), Date.now())).toBe(until !== null);
  });

  it("ignores a pause of no real number of hours", () => {
    const prefs = open();
    prefs.pause(1);
    for (const hours of [
      Number.NaN,
      Number.POSITIVE_INFINITY,
      "8" as unknown as number,
      null as unknown as number,
    ]) {
      prefs.pause(hours);
    }
    expect(prefs.get().pausedUntil).toBe(start + hour);
  });

  it("keeps a pause across a restart", () => {
    open().pause(8);
    const again = open();
    vi.setSystemTime(start + 8 * hour - 1);
    expect(isPaused(again.get(), Date.now())).toBe(true);
    vi.setSystemTime(start + 8 * hour);
    expect(isPaused(again.get(), Date.now())).toBe(false);
  });

  it("tells subscribers half a second after the pause ends", () => {
    const prefs = open();
    const paused: boolean[] = [];
    prefs.subscribe(() => paused.push(isPaused(prefs.get(), Date.now())));
    prefs.pause(1);
    expect(paused).toEqual([true]);
    vi.advanceTimersByTime(hour + 499);
    expect(paused).toEqual([true]);
    vi.advanceTimersByTime(1);
    expect(paused).toEqual([true, false]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("moves the end timer with the pause and drops it on resume", () => {
    const prefs = open();
    const told = vi.fn();
    prefs.subscribe(told);
    prefs.pause(8);
    prefs.pause(1);
    vi.advanceTimersByTime(hour + 500);
    expect(told).toHaveBeenCalledTimes(3);
    prefs.pause(1);
    prefs.pause(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("waits no longer than a timer can, and keeps waiting until the pause really ends", () => {
    const prefs = open();
    const told = vi.fn();
    prefs.subscribe(told);
    prefs.pause(1000);
    told.mockClear();
    vi.advanceTimersByTime(2_147_483_647);
    expect(told).toHaveBeenCalledTimes(1);
    expect(isPaused(prefs.get(), Date.now())).toBe(true);
    vi.advanceTimersByTime(1000 * hour + 500 - 2_147_483_647);
    expect(told).toHaveBeenCalledTimes(2);
    expect(isPaused(prefs.get(), Date.now())).toBe(false);
  });

  it("sets the end timer for a pause read from storage once someone listens, and only then", () => {
    storage.write(localKeys.alerts, JSON.stringify({ pausedUntil: start + 1000 }));
    const prefs = open();
    expect(vi.getTimerCount()).toBe(0);
    const told = vi.fn();
    const stop = prefs.subscribe(told);
    vi.advanceTimersByTime(1500);
    expect(told).toHaveBeenCalledTimes(1);

    prefs.pause(1);
    stop();
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});
