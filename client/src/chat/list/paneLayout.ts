// The group list's width and whether it is hidden, kept on this computer across restarts.
import { localKeys } from "../../foundation/session/keys";
import { createListeners } from "../../foundation/session/listeners";
import type { TextStorage } from "../../foundation/session/storage";

export const paneMin = 240;
export const paneMax = 480;
export const paneDefault = 320;

/** Any number clamped to the allowed widths and rounded; anything else is the default. */
export function clampPaneWidth(value: number): number {
  if (!Number.isFinite(value)) return paneDefault;
  return Math.round(Math.min(paneMax, Math.max(paneMin, value)));
}

export function readPaneWidth(text: string | null): number {
  // Number("") and Number("  ") are 0, which would read as the narrowest width.
  if (text === null || text.trim() === "") return paneDefault;
  return clampPaneWidth(Number(text));
}

export interface PaneLayout {
  readonly width: number;
  readonly collapsed: boolean;
}

export function createPaneLayout(storage: TextStorage) {
  const listeners = createListeners();
  const storedWidth = storage.read(localKeys.chatPaneWidth);
  let state: PaneLayout = {
    width: readPaneWidth(storedWidth),
    collapsed: storage.read(localKeys.chatPaneCollapsed) === "1",
  };
  // A stored value out of range is written back as the width actually used.
  if (storedWidth !== null && storedWidth !== String(state.width)) {
    storage.write(localKeys.chatPaneWidth, String(state.width));
  }

  return {
    get: (): PaneLayout => state,
    setWidth(width: number): void {
      const next = clampPaneWidth(width);
      if (next === state.width) return;
      state = { ...state, width: next };
      storage.write(localKeys.chatPaneWidth, String(next));
      listeners.notify();
    },
    setCollapsed(collapsed: boolean): void {
      if (collapsed === state.collapsed) return;
      state = { ...state, collapsed };
      storage.write(localKeys.chatPaneCollapsed, collapsed ? "1" : "0");
      listeners.notify();
    },
    subscribe: listeners.subscribe,
  };
}

export type PaneLayoutStore = ReturnType<typeof createPaneLayout>;
