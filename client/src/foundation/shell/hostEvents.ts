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

/**
 * A quit the host held back (messages still going out): quits once `confirm` allows it. The
 * host asks only while the page reported pending sends.
 */
export function quitOnRequest(confirm: () => Promise<boolean>): BackgroundService {
  const quitRequested = () =>
    onQuitRequested(() => {
      void confirm()
        .then((yes) => (yes ? quitApp() : undefined))
        .catch(() => {});
    });
  return { name: "quit on request", useService: () => useHostEvent(quitRequested) };
}
