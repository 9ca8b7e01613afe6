import { del, get, promisifyRequest, set, type UseStore } from "idb-keyval";

/** IndexedDB `quillmere`/`kv`: values are structured clones, so File and Blob objects survive. */
export interface LocalKv {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  del(key: string): Promise<void>;
}

const dbName = "quillmere";
const storeName = "kv";

export function createLocalKv(): LocalKv {
  let db: Promise<IDBDatabase> | undefined;

  // Opened on first use and shared; a failed open is not retried during the run.
  function open(): Promise<IDBDatabase> {
    if (!db) {
      db = new Promise<IDBDatabase>((resolve, reject) => {
        const request = indexedDB.open(dbName, 1);
        request.onupgradeneeded = () => request.result.createObjectStore(storeName);
        promisifyRequest(request).then(resolve, reject);
      }).then((opened) => {
        // The browser may close the connection behind our back; reopen on the next call.
        opened.onclose = () => {
          db = undefined;
        };
        return opened;
      });
    }
    return db;
  }

  const store: UseStore = (mode, callback) =>
    open().then((opened) => callback(opened.transaction(storeName, mode).objectStore(storeName)));

  return {
    async get<T>(key: string) {
      try {
        return await get<T>(key, store);
      } catch {
        return undefined;
      }
    },
    async set(key, value) {
      try {
        await set(key, value, store);
      } catch {}
    },
    async del(key) {
      try {
        await del(key, store);
      } catch {}
    },
  };
}

export const localKv: LocalKv = createLocalKv();
