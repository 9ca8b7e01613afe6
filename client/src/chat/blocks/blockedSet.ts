import type { PageEnvelope } from "../../foundation/model/records";
import { type SessionStore, sessionOwner, sessionStore } from "../../foundation/session/sessionStore";
import { globalTimers, type Timers } from "../timers";
import { createGate } from "./gate";
import { type BlockedId, listBlocks } from "./listBlocks";

// A service that claims more pages than this is not believed.
export const maxBlockPages = 1000;
const retryBaseMs = 2_000;
const retryMaxMs = 60_000;
// After this many failed readings in a row, chat events stop waiting for the set.
const failuresBeforeOpening = 3;

export type BlocksListener = (blocked: ReadonlySet<number>) => void;

export interface BlockedSet {
  isBlocked(id: number | null | undefined): boolean;
  setBlocked(id: number, blocked: boolean): void;
  /** Called with the set after every complete reading; answers the removal. */
  onBlocksLoaded(listener: BlocksListener): () => void;
  /** Reads the signed-in member's blocks unless already read or being read. */
  loadBlocks(): Promise<void>;
  /** Runs the handler once the set is known (or has failed to load a few times). */
  runWhenReady(handler: () => void): void;
}

export interface BlockedSetDeps {
  session: Pick<SessionStore, "get" | "subscribe">;
  list: (page: number) => Promise<PageEnvelope<BlockedId>>;
  timers: Timers;
}

export function createBlockedSet(deps: BlockedSetDeps): BlockedSet {
  let owner: string | null = sessionOwner(deps.session.get());
  // Every reset starts a new generation; a reading from an older one touches nothing.
  let generation = 0;
  const ids = new Set<number>();
  // Unblocked while a reading runs: the pages already read may still list them.
  const unblockedWhileReading = new Set<number>();
  let loaded = false;
  let loading = false;
  let failures = 0;
  let retry: unknown = null;
  const listeners = new Set<BlocksListener>();
  const gate = createGate();

  function cancelRetry(): void {
    if (retry !== null) deps.timers.clearTimeout(retry);
    retry = null;
  }

  function reset(next: string | null): void {
    owner = next;
    generation++;
    ids.clear();
    unblockedWhileReading.clear();
    loaded = false;
    loading = false;
    failures = 0;
    cancelRetry();
    gate.close();
  }

  deps.session.subscribe(() => {
    const next = sessionOwner(deps.session.get());
    if (next !== owner) reset(next);
  });

  /** Every page's ids, or null when the owner changed meanwhile. */
  async function read(): Promise<number[] | null> {
    const collected: number[] = [];
    const started = generation;
    let page = 1;
    let last = 1;
    do {
      const envelope = await deps.list(page);
      if (started !== generation) return null;
      for (const row of envelope.data) collected.push(row.blocked_user_id);
      last = Math.min(Math.floor(envelope.last_page), maxBlockPages);
      page++;
    } while (page <= last);
    return collected;
  }

  async function loadBlocks(): Promise<void> {
    const current = sessionOwner(deps.session.get());
    if (current === null) return;
    if (current !== owner) reset(current);
    if (loading || loaded) return;
    const started = generation;
    loading = true;
    cancelRetry();
    unblockedWhileReading.clear();

    let collected: number[] | null;
    try {
      collected = await read();
    } catch {
      if (started !== generation) return;
      failures++;
      loading = false;
      if (failures >= failuresBeforeOpening) gate.open();
      const wait = Math.min(retryBaseMs * 2 ** (failures - 1), retryMaxMs);
      retry = deps.timers.setTimeout(() => {
        retry = null;
        void loadBlocks();
      }, wait);
      return;
    }
    if (collected === null) return;

    for (const id of collected) if (!unblockedWhileReading.has(id)) ids.add(id);
    unblockedWhileReading.clear();
    loaded = true;
    loading = false;
    failures = 0;
    gate.open();
    for (const listener of [...listeners]) {
      try {
        listener(ids);
      } catch {}
    }
  }

  return {
    isBlocked: (id) => id !== null && id !== undefined && ids.has(id),
    setBlocked(id, blocked) {
      if (blocked) {
        ids.add(id);
        unblockedWhileReading.delete(id);
      } else {
        ids.delete(id);
        if (loading) unblockedWhileReading.add(id);
      }
    },
    onBlocksLoaded(listener) {
      // A wrapper per call, so the same function registered twice is removed once each.
      const entry: BlocksListener = (set) => listener(set);
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
    loadBlocks,
    runWhenReady: gate.runWhenReady,
  };
}

export const blockedSet: BlockedSet = createBlockedSet({
  session: sessionStore,
  list: (page) => listBlocks(page),
  timers: globalTimers,
});

export const isBlocked = blockedSet.isBlocked;
export const setBlocked = blockedSet.setBlocked;
export const onBlocksLoaded = blockedSet.onBlocksLoaded;
export const loadBlocks = blockedSet.loadBlocks;
export const runWhenReady = blockedSet.runWhenReady;
