import { localKeys } from "./keys";
import { localStore, type TextStorage } from "./storage";

export interface LastSync {
  /** Marks a successful exchange now; the stored copy is refreshed at most every 30 s. */
  touch(): void;
  get(): number | null;
  clear(): void;
}

const writeEvery = 30_000;

export function createLastSync(storage: TextStorage, now: () => number = Date.now): LastSync {
  const stored = Number(storage.read(localKeys.lastSync) ?? "");
  let value: number | null = Number.isFinite(stored) && stored > 0 ? stored : null;
  let lastWrite: number | null = null;
  return {
    touch() {
      const t = now();
      value = t;
      if (lastWrite === null || t - lastWrite >= writeEvery) {
        lastWrite = t;
        storage.write(localKeys.lastSync, String(t));
      }
    },
    get: () => value,
    clear() {
      value = null;
      lastWrite = null;
      storage.remove(localKeys.lastSync);
    },
  };
}

export const lastSync: LastSync = createLastSync(localStore);
