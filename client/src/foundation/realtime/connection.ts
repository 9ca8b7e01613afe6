import type { QueryClient } from "@tanstack/react-query";
import type { Channel } from "pusher-js";
import { hostFetch } from "../../desktop/bridge";
import { type ServiceConfig, serviceConfig } from "../api/config";
import { queryClient } from "../api/queryClient";
import { createListeners } from "../session/listeners";
import { type SessionStore, sessionStore } from "../session/sessionStore";
import { pusherClient } from "./pusherClient";

export type SocketState =
  "initialized" | "connecting" | "connected" | "unavailable" | "failed" | "disconnected";

export interface StateChange {
  previous: SocketState;
  current: SocketState;
}

/**
 * The part of the protocol client the app uses: pusher-js with this app's reconnection rules in the
 * app (pusherClient.ts), a fake in unit tests. `connect` starts connecting, or starts a waiting
 * attempt now.
 */
export interface SocketClient {
  readonly connection: {
    readonly state: string;
    readonly socket_id: string | null | undefined;
    bind(event: "state_change", callback: (change: StateChange) => void): void;
  };
  connect(): void;
  disconnect(): void;
  subscribe(channel: string): Channel;
  unsubscribe(channel: string): void;
}

export interface RealtimeConnection {
  readonly token: string;
  readonly client: SocketClient;
  /** The protocol state, with "unavailable" after 10 s of failed connecting (see below). */
  state(): SocketState;
  /** The socket id the server last assigned, or null before the first connection. */
  socketId(): string | null;
  onStateChange(listener: (change: StateChange) => void): () => void;
  connect(): void;
  close(): void;
}

export type Authorization = { auth: string; channel_data?: string };

export interface RealtimeDeps {
  config: ServiceConfig;
  session: Pick<SessionStore, "token" | "subscribe">;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  queries: Pick<QueryClient, "invalidateQueries">;
  createClient?: (config: ServiceConfig, authorize: AuthorizeChannel) => SocketClient;
}

export type AuthorizeChannel = (socketId: string, channelName: string) => Promise<Authorization>;

/** Connecting that has not succeeded within this long shows as "unavailable". */
export const unavailableAfterMs = 10_000;

function knownState(value: string): SocketState {
  switch (value) {
    case "initialized":
    case "connecting":
    case "connected":
    case "unavailable":
    case "failed":
    case "disconnected":
      return value;
    default:
      return "disconnected";
  }
}

export function createRealtime(deps: RealtimeDeps) {
  const listeners = createListeners();
  let current: RealtimeConnection | null = null;

  async function authorizeChannel(socketId: string, channelName: string): Promise<Authorization> {
    const token = deps.session.token();
    const response = await deps.fetch(new URL("broadcasting/auth", deps.config.apiBase).href, {
      method: "POST",
      headers: {
        Accept: "application/json",
        "Content-Type": "application/json",
        Authorization: `Bearer ${token ?? ""}`,
      },
      body: JSON.stringify({ socket_id: socketId, channel_name: channelName }),
    });
    if (!response.ok) throw new Error(`Channel auth failed (${response.status})`);
    return (await response.json()) as Authorization;
  }

  function open(token: string): RealtimeConnection {
    const client = (deps.createClient ?? pusherClient)(deps.config, authorizeChannel);
    const stateListeners = new Set<(change: StateChange) => void>();
    let state = knownState(client.connection.state);
    let lastSocketId: string | null = null;
    let closed = false;
    let connectingTimer: ReturnType<typeof setTimeout> | null = null;

    function report(next: SocketState) {
      const previous = state;
      if (previous === next) return;
      state = next;
      // Back after an outage (or the first connection): refetch whatever was missed.
      if (next === "connected" && previous !== "connected" && previous !== "initialized") {
        void deps.queries.invalidateQueries();
      }
      for (const listener of [...stateListeners]) listener({ previous, current: next });
      listeners.notify();
    }

    function stopConnectingTimer() {
      if (connectingTimer !== null) clearTimeout(connectingTimer);
      connectingTimer = null;
    }

    client.connection.bind("state_change", ({ current: raw }) => {
      if (closed) return;
      const next = knownState(raw);
      if (next === "connected") lastSocketId = client.connection.socket_id ?? lastSocketId;
      if (next === "connecting") {
        // Counted from the first attempt: the protocol client restarts its own 10 s timer whenever
        // it starts connecting over (the network back, a dead socket, a switch to TLS).
        if (state === "unavailable") return;
        if (connectingTimer === null) {
          connectingTimer = setTimeout(() => {
            connectingTimer = null;
            if (!closed && client.connection.state === "connecting") report("unavailable");
          }, unavailableAfterMs);
        }
      } else if (next !== "unavailable") {
        stopConnectingTimer();
      }
      report(next);
    });

    const connection: RealtimeConnection = {
      token,
      client,
      state: () => state,
      socketId: () => lastSocketId,
      onStateChange(listener) {
        stateListeners.add(listener);
        return () => stateListeners.delete(listener);
      },
      connect() {
        if (closed || client.connection.state === "connected") return;
        client.connect();
      },
      close() {
        if (closed) return;
        stopConnectingTimer();
        client.disconnect();
        closed = true;
        stateListeners.clear();
      },
    };
    client.connect();
    return connection;
  }

  /** The live connection for the current token, made when needed; null while signed out. */
  function realtimeConnection(): RealtimeConnection | null {
    const token = deps.session.token();
    if (token === null) {
      disconnectRealtime();
      return null;
    }
    if (current && current.token === token) return current;
    disconnectRealtime();
    current = open(token);
    listeners.notify();
    return current;
  }

  function disconnectRealtime(): void {
    if (!current) return;
    const old = current;
    current = null;
    old.close();
    listeners.notify();
  }

  /** `X-Socket-ID` for requests whose own echo the service should not send back to this socket. */
  function socketIdHeader(): Record<string, string> | null {
    const id = current?.socketId();
    return id ? { "X-Socket-ID": id } : null;
  }

  // Sign-out closes the socket at once; a new token's connection is made on demand.
  deps.session.subscribe(() => {
    const token = deps.session.token();
    if (token === null || (current && current.token !== token)) disconnectRealtime();
  });

  return {
    realtimeConnection,
    disconnectRealtime,
    socketIdHeader,
    authorizeChannel,
    /** The connection in use without creating one. */
    peek: () => current,
    subscribe: listeners.subscribe,
  };
}

export type Realtime = ReturnType<typeof createRealtime>;

export const realtime: Realtime = createRealtime({
  config: serviceConfig,
  session: sessionStore,
  fetch: (url, init) => hostFetch(url, init),
  queries: queryClient,
});

export const realtimeConnection = realtime.realtimeConnection;
export const disconnectRealtime = realtime.disconnectRealtime;
export const socketIdHeader = realtime.socketIdHeader;
export const authorizeChannel = realtime.authorizeChannel;
