// An outbox on real parts (IndexedDB through fake-indexeddb, a real query cache), with the
// service and the uploads held in the test's hand.
import { QueryClient } from "@tanstack/react-query";
import { IDBFactory } from "fake-indexeddb";
import { vi } from "vitest";
import { queryKeys } from "../../foundation/api/queryKeys";
import { kvKeys } from "../../foundation/session/keys";
import { createListeners } from "../../foundation/session/listeners";
import { createLocalKv } from "../../foundation/session/localKv";
import type { SessionState } from "../../foundation/session/sessionStore";
import type { SendBody } from "../api/requests";
import type { ChatMessage } from "../model/records";
import { conversation, group, groupsData, message, page } from "../testing/chatFixtures";
import { createTimelineWrites } from "../timeline/writes";
import type { Timers } from "../timers";
import type { MediaDeps, UploadOptions, VideoProbe } from "./media";
import { createOutbox, type OutboxDeps } from "./outbox";

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// jsdom's own Blob cannot be structured-cloned into IndexedDB; Node's stands in for the browser's.
const { File: NodeFile } = (await import("node:buffer" as string)) as { File: typeof File };

export function file(name: string, type: string, bytes = 3): File {
  return new NodeFile([new Uint8Array(bytes)], name, { type });
}

/** Timers the test fires by hand. */
export function handTimers() {
  let next = 1;
  const pending = new Map<number, { run: () => void; ms: number }>();
  const timers: Timers & { fire(): void; pending(): number[] } = {
    setTimeout(run, ms) {
      pending.set(next, { run, ms });
      return next++;
    },
    clearTimeout(handle) {
      pending.delete(handle as number);
    },
    fire() {
      for (const [id, t] of [...pending]) {
        pending.delete(id);
        t.run();
      }
    },
    pending: () => [...pending.values()].map((t) => t.ms),
  };
  return timers;
}

export class FakeFormatError extends Error {}

export const ana = "Ana@Example.com";
export const ben = "ben@example.com";
export const groupId = 4;

export function testbed(options: { email?: string | null; kv?: OutboxDeps["kv"] } = {}) {
  const factory = new IDBFactory();
  vi.stubGlobal("indexedDB", factory);
  const kv = options.kv ?? createLocalKv();
  const listeners = createListeners();
  const email = options.email === undefined ? ana : options.email;
  let state: SessionState = { token: email ? "tok" : null, email };
  const session = {
    get: () => state,
    subscribe: listeners.subscribe,
    signIn(next: string) {
      state = { token: `tok-${next}`, email: next };
      listeners.notify();
    },
    clear() {
      state = { token: null, email: null };
      listeners.notify();
    },
  };

  const client = new QueryClient();
  client.setQueryData(queryKeys.messages(groupId), conversation(page([1, 2])));
  client.setQueryData(queryKeys.groups(""), groupsData([group(groupId), group(5)]));
  const timeline = createTimelineWrites(client);

  const stored = (owner = ana) => kv.get<unknown[]>(kvKeys.outbox(owner));
  // What was on disk as each request (a send or an upload) left.
  const atLeaving: Promise<unknown[] | undefined>[] = [];

  // Each request waits for the test to answer it.
  const sends: { groupId: number; body: SendBody; answer: Deferred<ChatMessage> }[] = [];
  let nextMessageId = 100;
  const send = vi.fn((to: number, body: SendBody) => {
    atLeaving.push(stored());
    const answer = deferred<ChatMessage>();
    sends.push({ groupId: to, body, answer });
    return answer.promise;
  });
  /** Answers the request as the service would, with a new message. */
  const deliver = (index: number) => {
    const s = sends[index];
    if (!s) throw new Error(`no request ${index}`);
    const m = message(nextMessageId++, {
      chat_group_id: s.groupId,
      content: "content" in s.body ? s.body.content : null,
    });
    s.answer.resolve(m);
    return m;
  };

  const uploads: { file: Blob; options: UploadOptions; answer: Deferred<string> }[] = [];
  const media: MediaDeps = {
    uploadFile: vi.fn((f: Blob, o: UploadOptions) => {
      atLeaving.push(stored());
      const answer = deferred<string>();
      uploads.push({ file: f, options: o, answer });
      return answer.promise;
    }),
    pictureSize: vi.fn(async () => ({ width: 640, height: 480 })),
    checkVideoFormat: vi.fn(async () => {}),
    probeVideo: vi.fn(
      async (): Promise<VideoProbe> => ({ durationMs: 1500, width: 320, height: 240, poster: null }),
    ),
    isVideoFormatError: (e: unknown): e is Error => e instanceof FakeFormatError,
  };

  const toasts: string[] = [];
  const busy: boolean[] = [];
  const previews = { made: 0, released: [] as string[] };
  const timers = handTimers();
  let ids = 0;
  const deps: OutboxDeps = {
    session,
    kv,
    send,
    timeline,
    media,
    toast: { info: (m) => toasts.push(`info: ${m}`), error: (m) => toasts.push(`error: ${m}`) },
    setBusy: (b) => busy.push(b),
    previews: { create: () => `blob:preview-${++previews.made}`, release: (u) => previews.released.push(u) },
    timers,
    newId: () => `e${++ids}`,
  };
  const outbox = createOutbox(deps);

  return {
    outbox,
    deps,
    kv,
    session,
    client,
    timeline,
    sends,
    send,
    deliver,
    uploads,
    media,
    toasts,
    busy,
    previews,
    timers,
    stored,
    atLeaving,
    /** Message ids of the cached conversation. */
    cachedIds: () =>
      (
        client.getQueryData<ReturnType<typeof conversation>>(queryKeys.messages(groupId))?.pages ?? []
      ).flatMap((p) => p.messages.map((m) => m.id)),
    latestOf: (id: number) =>
      client
        .getQueryData<ReturnType<typeof groupsData>>(queryKeys.groups(""))
        ?.pages.flatMap((p) => p.data)
        .find((g) => g.id === id)?.latest_message?.id ?? null,
  };
}
