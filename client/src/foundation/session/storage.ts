/** Local storage that never throws: refused reads give null, refused writes are dropped. */
export interface TextStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
  remove(key: string): void;
  /** Removes every key that starts with the prefix. */
  removePrefixed(prefix: string): void;
}

export function webStorage(area: () => Storage = () => globalThis.localStorage): TextStorage {
  return {
    read(key) {
      try {
        return area().getItem(key);
      } catch {
        return null;
      }
    },
    write(key, value) {
      try {
        area().setItem(key, value);
      } catch {
        // Quota exceeded or storage disabled: the in-memory value still holds for this run.
      }
    },
    remove(key) {
      try {
        area().removeItem(key);
      } catch {}
    },
    removePrefixed(prefix) {
      try {
        const s = area();
        // From the last index down, so removals do not shift the keys still to visit.
        for (let i = s.length - 1; i >= 0; i--) {
          const key = s.key(i);
          if (key?.startsWith(prefix)) s.removeItem(key);
        }
      } catch {}
    },
  };
}

export const localStore: TextStorage = webStorage();
