import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lastUpdatedText, useShownStatus } from "./ConnectionBanner";
import type { ComputedStatus } from "./status";

function Probe({ status }: { status: ComputedStatus }) {
  const shown = useShownStatus(status);
  return <p>{`${shown.state}:${shown.cause ?? ""}`}</p>;
}

const connected: ComputedStatus = { state: "connected", cause: null };
const connecting: ComputedStatus = { state: "connecting", cause: null };
const socket: ComputedStatus = { state: "offline", cause: "socket" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the banner's 4-second rule", () => {
  it("shows a state only after it lasted 4 s; connected hides at once", () => {
    const view = render(<Probe status={connecting} />);
    act(() => vi.advanceTimersByTime(3_999));
    expect(screen.getByText("connected:")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText("connecting:")).toBeTruthy();
    view.rerender(<Probe status={connected} />);
    expect(screen.getByText("connected:")).toBeTruthy();
  });

  it("a change restarts the wait and the old state stays meanwhile", () => {
    const view = render(<Probe status={connecting} />);
    act(() => vi.advanceTimersByTime(4_000));
    view.rerender(<Probe status={socket} />);
    act(() => vi.advanceTimersByTime(3_000));
    expect(screen.getByText("connecting:")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByText("offline:socket")).toBeTruthy();
  });

  it("a 3-second blip never shows", () => {
    const view = render(<Probe status={connecting} />);
    act(() => vi.advanceTimersByTime(3_000));
    view.rerender(<Probe status={connected} />);
    act(() => vi.advanceTimersByTime(10_000));
    expect(screen.getByText("connected:")).toBeTruthy();
  });
});

describe("last-updated time", () => {
  it("time today, weekday within 6 days, else day and month", () => {
    vi.setSystemTime(new Date(2025, 5, 20, 15, 0));
    const now = Date.now();
    const time = (d: Date) => d.toLocaleTimeString([], { hour: "numeric", minute: "2-digit" });
    const today = new Date(2025, 5, 20, 9, 5);
    expect(lastUpdatedText(today.getTime(), now)).toBe(time(today));
    const monday = new Date(2025, 5, 16, 9, 5);
    expect(lastUpdatedText(monday.getTime(), now)).toMatch(/^\S+ /);
    expect(lastUpdatedText(monday.getTime(), now)).toContain(time(monday));
    const old = new Date(2025, 4, 2, 9, 5);
    expect(lastUpdatedText(old.getTime(), now)).toContain(
      old.toLocaleDateString([], { day: "numeric", month: "short" }),
    );
  });
});
