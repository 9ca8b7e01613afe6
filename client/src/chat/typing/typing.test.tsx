import { act, render, screen } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { globalTimers } from "../timers";
import { typingLine } from "./typingLine";
import { createTypingRosters, type TypingRosters } from "./typingRoster";
import { createTypingSignal } from "./typingSignal";

const start = Date.UTC(2025, 2, 1, 9, 0, 0);

function Header({ rosters, groupId }: { rosters: TypingRosters; groupId: number }) {
  const roster = rosters.typingRoster(groupId);
  const typists = useSyncExternalStore(roster.subscribe, roster.get);
  return <p>{typingLine(typists.map((t) => t.name)) ?? "quiet"}</p>;
}

describe("the typing line", () => {
  it.each<[string[], string | null]>([
    [[], null],
    [["Ann Lee"], "Ann is typing…"],
    [["Ann Lee", "Bo"], "Ann and Bo are typing…"],
    [["Ann Lee", "Bo Chen", "Cy"], "Ann and 2 others are typing…"],
    [["  Ann   Lee ", "Bo"], "Ann and Bo are typing…"],
    [["Someone"], "Someone is typing…"],
    [["   "], "Someone is typing…"],
    [["Mary-Jane\tWatson", "Li\nWei"], "Mary-Jane and Li are typing…"],
  ])("%j → %s", (names, line) => {
    expect(typingLine(names)).toBe(line);
  });
});

describe("the typing roster", () => {
  let rosters: TypingRosters;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(start);
    rosters = createTypingRosters({ now: () => Date.now(), timers: globalTimers });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const names = (groupId = 4) =>
    rosters
      .typingRoster(groupId)
      .get()
      .map((t) => t.name);
  const line = (groupId = 4) => typingLine(names(groupId));

  it("shows three typists and lets each go five seconds after their own last event", () => {
    rosters.addTypist(4, 1, "Ann Lee");
    vi.advanceTimersByTime(1000);
    rosters.addTypist(4, 2, "Bo Chen");
    vi.advanceTimersByTime(1000);
    rosters.addTypist(4, 3, "Cy Diaz");
    expect(line()).toBe("Ann and 2 others are typing…");

    // Ann types again at 2.5 s: she keeps her place and now lasts until 7.5 s.
    vi.advanceTimersByTime(500);
    rosters.addTypist(4, 1, "Ann Lee");
    expect(line()).toBe("Ann and 2 others are typing…");

    vi.advanceTimersByTime(6000 - 2500 - 1);
    expect(names()).toEqual(["Ann Lee", "Bo Chen", "Cy Diaz"]);
    vi.advanceTimersByTime(1);
    expect(names()).toEqual(["Ann Lee", "Cy Diaz"]);
    vi.advanceTimersByTime(1000);
    expect(line()).toBe("Ann is typing…");
    vi.advanceTimersByTime(500);
    expect(line()).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("drops a typist at once when their message arrives, and only in that group", () => {
    rosters.addTypist(4, 1, "Ann Lee");
    rosters.addTypist(4, 2, "Bo Chen");
    rosters.addTypist(5, 1, "Ann Lee");
    rosters.removeTypist(4, 1);
    expect(line(4)).toBe("Bo is typing…");
    expect(line(5)).toBe("Ann is typing…");
    rosters.removeTypist(4, 99);
    rosters.removeTypist(6, 1);
    expect(names(4)).toEqual(["Bo Chen"]);
  });

  it.each([
    ["", "Someone"],
    ["   ", "Someone"],
    [null, "Someone"],
    [undefined, "Someone"],
    ["Ann Lee", "Ann Lee"],
  ])("names a typist called %j as %s", (name, shown) => {
    rosters.addTypist(4, 1, name);
    expect(names()).toEqual([shown]);
  });

  it("tells only the group's subscribers, and keeps the same list between changes", () => {
    const four = vi.fn();
    const five = vi.fn();
    rosters.typingRoster(4).subscribe(four);
    rosters.typingRoster(5).subscribe(five);
    rosters.addTypist(4, 1, "Ann");
    expect(four).toHaveBeenCalledTimes(1);
    expect(five).not.toHaveBeenCalled();
    expect(rosters.typingRoster(4).get()).toBe(rosters.typingRoster(4).get());
    vi.advanceTimersByTime(5000);
    expect(four).toHaveBeenCalledTimes(2);
    expect(rosters.typingRoster(4).get()).toEqual([]);
  });

  it("never sets its timer less than 50 ms ahead", () => {
    rosters.addTypist(4, 1, "Ann");
    // The clock jumps (the computer slept): Ann is long expired when the timer is next set.
    vi.setSystemTime(start + 60_000);
    rosters.addTypist(4, 2, "Bo");
    vi.advanceTimersByTime(49);
    expect(names()).toEqual(["Ann", "Bo"]);
    vi.advanceTimersByTime(1);
    expect(names()).toEqual(["Bo"]);
  });

  it("clears every roster and its timer", () => {
    rosters.addTypist(4, 1, "Ann");
    rosters.addTypist(5, 2, "Bo");
    rosters.clear();
    expect([names(4), names(5), vi.getTimerCount()]).toEqual([[], [], 0]);
  });

  it("re-renders a header as typists come and go", () => {
    render(<Header rosters={rosters} groupId={4} />);
    act(() => rosters.addTypist(4, 1, "Ann Lee"));
    expect(screen.getByText("Ann is typing…")).toBeTruthy();
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.getByText("quiet")).toBeTruthy();
  });
});

describe("the typing signal", () => {
  it("sends at most one signal per group every three seconds", () => {
    let now = start;
    const sent: number[] = [];
    const signal = createTypingSignal(
      async (groupId) => {
        sent.push(groupId);
      },
      () => now,
    );
    signal(4);
    signal(4);
    signal(5);
    now += 2999;
    signal(4);
    signal(5);
    now += 1;
    signal(4);
    signal(5);
    now += 1000;
    signal(4);
    expect(sent).toEqual([4, 5, 4, 5]);
  });

  it("keeps sending after a clock set back", () => {
    let now = start;
    const send = vi.fn(async () => {});
    const signal = createTypingSignal(send, () => now);
    signal(4);
    now -= 3_600_000;
    signal(4);
    expect(send).toHaveBeenCalledTimes(2);
  });

  it("ignores failures, rejected or thrown, and still throttles after one", async () => {
    let now = start;
    const send = vi
      .fn<(groupId: number) => Promise<unknown>>()
      .mockRejectedValueOnce(new Error("offline"))
      .mockImplementationOnce(() => {
        throw new Error("no connection");
      });
    const signal = createTypingSignal(send, () => now);
    signal(4);
    signal(4);
    now += 3000;
    expect(() => signal(4)).not.toThrow();
    await Promise.resolve();
    expect(send).toHaveBeenCalledTimes(2);
  });
});
