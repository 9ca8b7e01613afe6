import { vi } from "vitest";

type Reply = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  /** Every call the page made, in order. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** Answers for commands; a thrown error becomes the host's refusal. Unlisted commands answer null. */
  replies: Record<string, Reply>;
  /** Delivers a host event to the page. */
  emit(name: string, payload: unknown): void;
  listenerCount(name: string): number;
  remove(): void;
}

/** Installs the globals the desktop host injects, before the bridge module loads. */
export function installFakeHost(replies: Record<string, Reply> = {}): FakeHost {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const host: FakeHost = {
    calls: [],
    replies,
    emit(name, payload) {
      for (const cb of [...(listeners.get(name) ?? [])]) cb(JSON.parse(JSON.stringify(payload)));
    },
    listenerCount: (name) => listeners.get(name)?.size ?? 0,
    remove() {
      delete (globalThis as Record<string, unknown>).webkit;
      delete (globalThis as Record<string, unknown>).__quillmere;
    },
  };
  const postMessage = vi.fn(async (message: string) => {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
    host.calls.push({ cmd, args });
    const reply = host.replies[cmd];
    if (!reply) return null;
    return reply(args);
  });
  Object.assign(globalThis, {
    webkit: { messageHandlers: { quillmere: { postMessage } } },
    __quillmere: {
      listen(name: string, cb: (payload: unknown) => void) {
        const set = listeners.get(name) ?? new Set();
        listeners.set(name, set);
        set.add(cb);
        return () => set.delete(cb);
      },
    },
  });
  return host;
}

export function refuse(text: string): Reply {
  return () => {
    throw new Error(text);
  };
}
