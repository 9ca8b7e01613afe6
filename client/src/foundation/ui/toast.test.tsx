import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastStack } from "./ToastStack";
import { dismissToast, toast, toastStore } from "./toast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  act(() => toastStore.clear());
  vi.useRealTimers();
});

const messages = () => toastStore.get().map((t) => t.message);

describe("toasts", () => {
  it("stack in the order shown; clicking the middle one removes only it", () => {
    render(<ToastStack />);
    act(() => {
      toast.info("First");
      vi.advanceTimersByTime(300);
      toast.error("Second");
      vi.advanceTimersByTime(300);
      toast.success("Third");
    });
    const shown = screen.getAllByRole("button").map((b) => b.textContent);
    expect(shown).toEqual(["First", "Second", "Third"]);
    fireEvent.click(screen.getByText("Second"));
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["First", "Third"]);
  });

  it("announce errors as alerts and the others as status", () => {
    render(<ToastStack />);
    act(() => {
      toast.error("Could not hide the post.");
      toast.success("Saved");
    });
    expect(screen.getByRole("alert").textContent).toContain("Could not hide the post.");
    expect(screen.getByRole("status").textContent).toContain("Saved");
  });

  it.each([
    ["error", () => toast.error("e"), 5000],
    ["info", () => toast.info("i"), 5000],
    ["info with an action", () => toast.info("i", { label: "Undo", run: () => {} }), 8000],
    ["success", () => toast.success("s"), 3000],
    ["success with an action", () => toast.success("s", { label: "View", run: () => {} }), 8000],
  ])("%s stays %d ms", (_, show, ms) => {
    show();
    vi.advanceTimersByTime(ms - 1);
    expect(toastStore.get()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toastStore.get()).toHaveLength(0);
  });

  it("removes the toast before running its action", () => {
    render(<ToastStack />);
    const seen: string[][] = [];
    act(() => {
      toast.success("Post hidden", { label: "Undo", run: () => seen.push(messages()) });
    });
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(seen).toEqual([[]]);
    expect(screen.queryByText("Post hidden")).toBeNull();
  });

  it("keeps a later toast's timer when an earlier one is dismissed", () => {
    const first = toast.error("one");
    vi.advanceTimersByTime(1000);
    toast.error("two");
    dismissToast(first);
    expect(messages()).toEqual(["two"]);
    vi.advanceTimersByTime(4000);
    expect(messages()).toEqual(["two"]);
    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual([]);
  });
});
