import Pusher from "pusher-js";
import type { ServiceConfig } from "../api/config";
import type { AuthorizeChannel, SocketClient } from "./connection";
import { closeAction, createRetryPlan, type RetryPlan } from "./reconnect";

/** A pusher-js connection strategy: what its connection manager runs to get a connection. */
export interface Strategy {
  isSupported(): boolean;
  connect(minPriority: number, callback: (error: unknown, handshake?: Handshake) => void): Runner;
}

export interface Runner {
  abort(): void;
  forceMinPriority(priority: number): void;
}

/** A finished handshake: "connected", an action such as "backoff" with the service's code, or "error". */
export interface Handshake {
  action: string;
  error?: { data?: { code?: unknown } } | null;
}

function codeOf(handshake: Handshake): number | null {
  const code = handshake.error?.data?.code;
  return typeof code === "number" ? code : null;
}

/**
 * Attempts of one transport, one after another with the plan's waits between them. The connection
 * manager hears only what it must act on: a connection, a switch to TLS or a final refusal.
 *
 * pusher-js's own loop lets every attempt wait out a 15–60 s allowance even when its socket failed
 * at once, so a service back from an outage was found up to a minute late; and it retried a
 * refusing service every second for ever.
 */
export function createAttempts(plan: RetryPlan) {
  // Starts the attempt that is waiting, if any.
  let pending: (() => void) | null = null;

  function strategy(transport: Strategy): Strategy {
    return {
      isSupported: () => transport.isSupported(),
      connect(minPriority, callback) {
        let stopped = false;
        let wait: ReturnType<typeof setTimeout> | undefined;
        let allowance: ReturnType<typeof setTimeout> | undefined;
        let runner: Runner | null = null;
        let waiting: (() => void) | null = null;

        function next() {
          if (stopped) return;
          const ms = plan.waitMs();
          if (ms === 0) {
            attempt();
            return;
          }
          const start = () => {
            clearTimeout(wait);
            if (pending === start) pending = null;
            waiting = null;
            attempt();
          };
          pending = waiting = start;
          wait = setTimeout(start, ms);
        }

        function attempt() {
          if (stopped) return;
          let settled = false;
          const settle = () => {
            if (settled || stopped) return false;
            settled = true;
            clearTimeout(allowance);
            runner = null;
            return true;
          };
          allowance = setTimeout(() => {
            const late = runner;
            if (!settle()) return;
            late?.abort();
            plan.ended({ kind: "timed-out" });
            next();
          }, plan.allowanceMs());
          const started = transport.connect(minPriority, (error, handshake) => {
            if (!settle()) return;
            if (error || !handshake || handshake.action === "error") {
              plan.ended({ kind: "failed" });
              next();
              return;
            }
            if (handshake.action === "connected") {
              plan.ended({ kind: "connected" });
              callback(null, handshake);
              return;
            }
            const code = codeOf(handshake);
            plan.ended({ kind: "closed", code });
            const action = closeAction(code);
            // The manager switches to TLS and comes back at once, or gives up for good.
            if (action === "tls" || action === "stop") callback(null, handshake);
            else next();
          });
          if (!settled) runner = started;
        }

        next();
        return {
          abort() {
            stopped = true;
            clearTimeout(wait);
            clearTimeout(allowance);
            if (pending === waiting) pending = null;
            const live = runner;
            runner = null;
            live?.abort();
          },
          forceMinPriority(priority) {
            runner?.forceMinPriority(priority);
          },
        };
      },
    };
  }

  return {
    strategy,
    /** No wait before the next attempt; one that is waiting starts now. */
    hurry() {
      plan.hurry();
      pending?.();
    },
  };
}

/** The parts of pusher-js's connection manager that choose how it connects. */
interface ManagerInternals {
  key: string;
  timeline: unknown;
  usingTLS: boolean;
  strategy: Strategy;
  options: { getStrategy(options: { key: string; timeline: unknown; useTLS: boolean }): Strategy };
}

export function pusherClient(config: ServiceConfig, authorize: AuthorizeChannel): SocketClient {
  const plan = createRetryPlan();
  const attempts = createAttempts(plan);
  const tls = config.reverbScheme !== "http";
  // pusher-js connects from its constructor once the page has loaded; hold that back so the first
  // attempt already runs on the strategy installed below.
  const ready = Pusher.isReady;
  Pusher.isReady = false;
  let pusher: Pusher;
  try {
    pusher = new Pusher(config.reverbKey, {
      cluster: "",
      wsHost: config.reverbHost,
      wsPort: config.reverbPort,
      wssPort: config.reverbPort,
      forceTLS: tls,
      // The "ws" transport follows forceTLS (and a 4000 "TLS only" answer); no HTTP fallbacks.
      enabledTransports: ["ws"],
      enableStats: false,
      channelAuthorization: {
        endpoint: "",
        transport: "ajax",
        customHandler: ({ socketId, channelName }, callback) => {
          authorize(socketId, channelName).then(
            (auth) => callback(null, auth),
            (error: Error) => callback(error, null),
          );
        },
      },
    });
  } finally {
    Pusher.isReady = ready;
  }

  const manager = pusher.connection as unknown as ManagerInternals;
  const defaultStrategy = manager.options.getStrategy.bind(manager.options);
  // Rebuilt by the manager when the service demands TLS, so the replacement is made there too.
  manager.options.getStrategy = (options) => {
    const fallback = defaultStrategy(options);
    const ws = (fallback as { transports?: Record<string, Strategy | undefined> }).transports?.ws;
    return ws ? attempts.strategy(ws) : fallback;
  };
  manager.strategy = manager.options.getStrategy({
    key: manager.key,
    timeline: manager.timeline,
    useTLS: manager.usingTLS,
  });

  // pusher-js itself restarts connecting when the system reports the network back; this makes that
  // restart skip whatever wait the plan had.
  const onOnline = () => plan.hurry();
  let listening = false;

  return {
    connection: pusher.connection as unknown as SocketClient["connection"],
    subscribe: (channel) => pusher.subscribe(channel),
    unsubscribe: (channel) => pusher.unsubscribe(channel),
    connect() {
      if (!listening && typeof window !== "undefined") {
        window.addEventListener("online", onOnline);
        listening = true;
      }
      attempts.hurry();
      // Does nothing while connecting or connected.
      pusher.connect();
    },
    disconnect() {
      if (listening) window.removeEventListener("online", onOnline);
      listening = false;
      pusher.disconnect();
    },
  };
}
