import type { QueryClient } from "@tanstack/react-query";
import { queryClient } from "../api/queryClient";
import { type LastSync, lastSync } from "../session/lastSync";
import { createListeners } from "../session/listeners";
import { type SessionStore, sessionStore } from "../session/sessionStore";
import { type Realtime, realtime } from "./connection";

export type BannerState = "connected" | "connecting" | "offline";
export type OfflineCause = "network" | "socket";

export interface ComputedStatus {
  state: BannerState;
  cause: OfflineCause | null;
}

export interface ConnectionStatus extends ComputedStatus {
  lastSyncAt: number | null;
  retry: () => void;
}

/** The browser's online flag, following its online and offline events. */
export function createOnlineFlag(target: Window | null = typeof window === "undefined" ? null : window) {
  const listeners = createListeners();
  target?.addEventListener("online", () => listeners.notify());
  target?.addEventListener("offline", () => listeners.notify());
  return {
    get: () => globalThis.navigator?.onLine !== false,
    subscribe: listeners.subscribe,
  };
}

export function computeStatus(signedIn: boolean, online: boolean, socket: string | null): ComputedStatus {
  if (!signedIn) return { state: "connected", cause: null };
  if (!online) return { state: "offline", cause: "network" };
  if (socket === "connected") return { state: "connected", cause: null };
  if (socket === "connecting" || socket === "initialized" || socket === null) {
    return { state: "connecting", cause: null };
  }
  return { state: "offline", cause: "socket" };
}

export interface StatusDeps {
  session: Pick<SessionStore, "token" | "subscribe">;
  realtime: Pick<Realtime, "peek" | "realtimeConnection" | "subscribe">;
  online: { get(): boolean; subscribe(listener: () => void): () => void };
  lastSync: Pick<LastSync, "get">;
  queries: Pick<QueryClient, "invalidateQueries">;
}

export function createConnectionStatus(deps: StatusDeps) {
  function retry(): void {
    deps.realtime.realtimeConnection()?.connect();
    void deps.queries.invalidateQueries();
  }

  function computed(): ComputedStatus {
    const connection = deps.realtime.peek();
    return computeStatus(deps.session.token() !== null, deps.online.get(), connection?.state() ?? null);
  }

  function connectionStatus(): ConnectionStatus {
    return { ...computed(), lastSyncAt: deps.lastSync.get(), retry };
  }

  function subscribe(listener: () => void): () => void {
    const offs = [
      deps.session.subscribe(listener),
      deps.realtime.subscribe(listener),
      deps.online.subscribe(listener),
    ];
    return () => {
      for (const off of offs) off();
    };
  }

  return { connectionStatus, computed, subscribe, retry };
}

export const onlineFlag = createOnlineFlag();

export const status = createConnectionStatus({
  session: sessionStore,
  realtime,
  online: onlineFlag,
  lastSync,
  queries: queryClient,
});

export const connectionStatus = status.connectionStatus;
