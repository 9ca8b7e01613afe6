import { useEffect } from "react";
import { onQuitRequested, quitApp } from "../../desktop/bridge";
import type { BackgroundService } from "./parts";

/**
 * Subscribes to a host event for as long as the caller is mounted, even if the host confirms
 * the subscription late. Pass a stable function: a new one subscribes again.
 */
export function useHostEvent(subscribe: () => Promise<() => void>): void {
  useEffect(() => {
    let gone = false;
    let off: (() => void) | null = null;
    void subscribe().then((unsubscribe) => {
      if (gone) unsubscribe();
      else off = unsubscribe;
    });
    return () => {
      gone = true;
      off?.();
    };
  }, [subscribe]);
}

const quitRequested = () => onQuitRequested(() => void quitApp().catch(() => {}));

/** The tray's Quit while signed in: the host asks first, so the page can hold it back later. */
export const quitOnRequest: BackgroundService = {
  name: "quit on request",
  useService: () => useHostEvent(quitRequested),
};
