import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createReadReporter, isSeen } from "./reading";

describe("seen", () => {
  const area = { top: 0, bottom: 500 };
  it.each([
    { row: { top: 0, bottom: 100 }, seen: true },
    { row: { top: 440, bottom: 540 }, seen: true }, // 60 of 100
    { row: { top: 450, bottom: 550 }, seen: false }, // 50 of 100
    { row: { top: -41, bottom: 59 }, seen: false },
    { row: { top: 500, bottom: 600 }, seen: false },
    // a row taller than the area counts once it fills 60 % of the area
    { row: { top: -1000, bottom: 300 }, seen: true },
    { row: { top: -1000, bottom: 250 }, seen: false },
    { row: { top: 10, bottom: 10 }, seen: false },
  ])("$row.top..$row.bottom", ({ row, seen }) => {
    expect(isSeen(row, area)).toBe(seen);
  });
});

describe("reporting", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends one batch 600 ms after the first id, each id once", async () => {
    const send = vi.fn(async () => {});
    const r = createReadReporter(send);
    r.seen([1, 2]);
    await vi.advanceTimersByTimeAsync(300);
    r.seen([2, 3]);
    await vi.advanceTimersByTimeAsync(299);
    expect(send).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(send.mock.calls).toEqual([[[1, 2, 3]]]);
    r.seen([1]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(send).toHaveBeenCalledTimes(1);
  });

  it("keeps failed ids and sends them together every 15 s until they go", async () => {
    let failing = true;
    const send = vi.fn(async () => {
      if (failing) throw new Error("offline");
    });
    const r = createReadReporter(send);
    r.seen([1]);
    await vi.advanceTimersByTimeAsync(600);
    r.seen([2]);
    await vi.advanceTimersByTimeAsync(600);
    expect(send.mock.calls).toEqual([[[1]], [[2]]]);
    await vi.advanceTimersByTimeAsync(14_399);
    expect(send).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(send.mock.calls[2]).toEqual([[1, 2]]);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(send.mock.calls[3]).toEqual([[1, 2]]);
    failing = false;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(send.mock.calls[4]).toEqual([[1, 2]]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(send).toHaveBeenCalledTimes(5);
  });

  it("drops a waiting batch and its retries when the view closes", async () => {
    const send = vi.fn(async () => {
      throw new Error("offline");
    });
    const r = createReadReporter(send);
    r.seen([1]);
    await vi.advanceTimersByTimeAsync(600);
    r.seen([2]);
    r.close();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(send.mock.calls).toEqual([[[1]]]);
  });
});
