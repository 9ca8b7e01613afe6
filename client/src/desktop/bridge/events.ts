import { invoke, isDesktop, listenLocal } from "./channel";
import type { HostEvent, HostEventName, HostEvents } from "./protocol";

export type Unsubscribe = () => void;

const nothing: Unsubscribe = () => {};

/**
 * Subscribes to a host event. Answers the unsubscribe function only once the host has
 * confirmed the subscription; a refused subscription answers a do-nothing function.
 */
export async function listenHost<N extends HostEventName>(
  event: N,
  handler: (e: HostEvent<HostEvents[N]>) => void,
): Promise<Unsubscribe> {
  if (!isDesktop) return nothing;
  let id = -1;
  let live = true;
  const unlistenLocal = listenLocal(event, (payload) => {
    if (live) handler({ event, id, payload: payload as HostEvents[N] });
  });
  if (!unlistenLocal) return nothing;
  try {
    id = await invoke("plugin:event|listen", { event });
  } catch {
    live = false;
    unlistenLocal();
    return nothing;
  }
  return () => {
    if (!live) return;
    live = false;
    unlistenLocal();
    invoke("plugin:event|unlisten", { event, id }).catch(() => {});
  };
}

export function onQuitRequested(handler: () => void): Promise<Unsubscribe> {
  return listenHost("quit-requested", () => handler());
}

export function onPauseAlerts(handler: (hours: HostEvents["pause-alerts"]) => void): Promise<Unsubscribe> {
  return listenHost("pause-alerts", (e) => handler(e.payload));
}

export function onOpenChat(handler: (groupId: number) => void): Promise<Unsubscribe> {
  return listenHost("open-chat", (e) => handler(e.payload));
}

/** Links the program is asked to open after it started (a second launch forwards them). */
export function onLinksOpened(handler: (links: string[]) => void): Promise<Unsubscribe> {
  return listenHost("deep-link", (e) => handler(e.payload));
}
