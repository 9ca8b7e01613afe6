import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createListeners } from "../session/listeners";
import { useStore } from "../session/useStore";
import type { TrayPart, TrayShare } from "./parts";
import { useTraySync } from "./tray";

afterEach(cleanup);

/** A tray part whose share is set from the test, as query data would change. */
function part(name: string, initial: TrayShare) {
  let share = initial;
  const changes = createListeners();
  const tray: TrayPart = { name, useShare: () => useStore(changes, () => share) };
  return {
    tray,
    set(next: TrayShare) {
      act(() => {
        share = next;
        changes.notify();
      });
    },
  };
}

describe("tray sync", () => {
  it("sends the combined summary, and again only when it changes", () => {
    const inbox = part("inbox", { count: 1 });
    const chat = part("chat", { count: 2, groups: [{ id: 3, name: "Desk", unread: 2 }], paused: false });
    const sync = vi.fn(async () => {});
    renderHook(() => useTraySync([inbox.tray, chat.tray], sync));
    expect(sync.mock.calls).toEqual([[3, [{ id: 3, name: "Desk", unread: 2 }], false]]);

    // A new but equal share sends nothing.
    chat.set({ count: 2, groups: [{ id: 3, name: "Desk", unread: 2 }], paused: false });
    expect(sync).toHaveBeenCalledTimes(1);

    chat.set({ count: 2, groups: [{ id: 3, name: "Desk", unread: 2 }], paused: true });
    inbox.set({ count: 0 });
    expect(sync.mock.calls.slice(1)).toEqual([
      [3, [{ id: 3, name: "Desk", unread: 2 }], true],
      [2, [{ id: 3, name: "Desk", unread: 2 }], true],
    ]);
  });
});
