// The offline copy of the query cache: saved to local storage while the member works and read
// back at start, so groups and recent conversations show at once, even without a connection.
import { type DehydratedState, type DehydrateOptions, hashKey, type QueryClient } from "@tanstack/query-core";
import {
  type PersistedClient,
  type Persister,
  persistQueryClientRestore,
  persistQueryClientSave,
} from "@tanstack/query-persist-client-core";
import { localKeys } from "../session/keys";
import { type SnapshotEntry, type SnapshotTrim, snapshotScales, trimEntries } from "./persistTrim";

/** Local storage as it is: a refused write throws (quota exceeded, storage disabled). */
export type SnapshotStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export interface OfflineCacheOptions {
  queryClient: QueryClient;
  /** Asked at each use: reaching local storage may itself throw. */
  storage: () => SnapshotStorage;
  /** The session's e-mail while signed in, else null. */
  owner: () => string | null;
  apiBase: string;
  /** A copy saved by another version is not restored. */
  appVersion: string;
  trims?: readonly SnapshotTrim[];
  throttleMs?: number;
  /** Most characters the stored text may have. */
  budget?: number;
}

export type RestoreResult =
  { outcome: "restored" | "nothing stored" | "discarded" } | { outcome: "failed"; reason: string };

export interface OfflineCache {
  /** Reads the saved copy into the cache; run before any query may fetch. */
  restore(): Promise<RestoreResult>;
  /** Saves after every change of the cache, at most once per throttle period; answers the stop. */
  persist(): () => void;
  /** Saves the newest copy now, dropping a pending save. */
  flush(): Promise<void>;
  /** Deletes the saved copy and any save still pending. */
  discard(): void;
}

export const anotherSession = "cache belongs to another session";
const unreadable = "saved cache is unreadable";
const week = 7 * 24 * 60 * 60 * 1000;
const maxNesting = 64;

const families = new Set([
  "me",
  "groups",
  "messages",
  "feed",
  "trending",
  "experiences",
  "partners",
  "notifications",
  "faqs",
  "categories",
]);

/** Which cache keys are worth keeping between runs. */
export function snapshotKeeps(key: readonly unknown[]): boolean {
  const [family, first, second] = key;
  if (typeof family !== "string" || !families.has(family)) return false;
  if (family === "groups") return first === "";
  // The feed without search or topic; "no topic" is 0, or null where a caller leaves it unset.
  if (family === "feed") return first === "" && (second === 0 || second === null);
  if (family === "partners") return first === "all";
  return true;
}

const dehydrateOptions: DehydrateOptions = {
  shouldDehydrateQuery: (query) => query.state.status === "success" && snapshotKeeps(query.queryKey),
  // Member actions are not resumed across runs.
  shouldDehydrateMutation: () => false,
};

/** The signed-in member's e-mail as the cached ["me"] record gives it, lower-cased. */
function cachedOwner(entries: readonly SnapshotEntry[]): string | null {
  const me = entries.find((e) => e.queryKey.length === 1 && e.queryKey[0] === "me")?.state.data as
    | { user?: { email?: unknown } }
    | undefined;
  const email = me?.user?.email;
  return typeof email === "string" && email !== "" ? email.toLowerCase() : null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Brackets nested deeper than `limit` anywhere in JSON text (strings skipped). */
export function nestsDeeperThan(text: string, limit: number): boolean {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 92)
        i++; // backslash: the next character is escaped
      else if (c === 34) inString = false;
    } else if (c === 34) inString = true;
    else if (c === 123 || c === 91) {
      if (++depth > limit) return true;
    } else if (c === 125 || c === 93) depth--;
  }
  return false;
}

class RestoreFailure extends Error {}

export function createOfflineCache(options: OfflineCacheOptions): OfflineCache {
  const { queryClient, apiBase, appVersion } = options;
  const trims = options.trims ?? [];
  const throttleMs = options.throttleMs ?? 2000;
  const budget = options.budget ?? 1_500_000;
  const key = localKeys.cache;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const session = () => options.owner()?.toLowerCase() ?? null;

  function remove(): void {
    try {
      options.storage().removeItem(key);
    } catch {}
  }

  /** The first scale whose text fits the budget and that storage accepts; else the old copy stays. */
  function write(persisted: PersistedClient): void {
    const owner = cachedOwner(persisted.clientState.queries);
    if (owner === null || owner !== session()) return;
    const head =
      `{"owner":${JSON.stringify(owner)},"api":${JSON.stringify(apiBase)},"client":{"buster":` +
      `${JSON.stringify(persisted.buster)},"timestamp":${JSON.stringify(persisted.timestamp)},` +
      `"clientState":{"mutations":[],"queries":[`;
    const tail = "]}}}";
    // Entries a trim leaves as they are come out the same at every scale: written as text once.
    const texts = new Map<SnapshotEntry, string>();
    for (const scale of snapshotScales) {
      const parts: string[] = [];
      let length = head.length + tail.length;
      for (const entry of trimEntries(persisted.clientState.queries, trims, scale)) {
        let text = texts.get(entry);
        if (text === undefined) {
          try {
            text = JSON.stringify(entry);
          } catch {
            return; // data that cannot be written as JSON at any scale
          }
          texts.set(entry, text);
        }
        length += text.length + 1;
        // Over the budget already: no need to write out the rest at this scale.
        if (length > budget + 1) break;
        parts.push(text);
      }
      if (length > budget + 1) continue;
      try {
        options.storage().setItem(key, head + parts.join(",") + tail);
        return;
      } catch {
        // Refused (quota): try a smaller copy.
      }
    }
  }

  /** Only what could have been saved comes back, each entry rebuilt from the fields it needs. */
  function entriesOf(raw: unknown, timestamp: number): DehydratedState["queries"] {
    if (!Array.isArray(raw)) throw new RestoreFailure(unreadable);
    const entries: DehydratedState["queries"] = [];
    const seen = new Set<string>();
    for (const item of raw) {
      if (!isRecord(item) || !Array.isArray(item.queryKey) || !isRecord(item.state)) continue;
      const queryKey: unknown[] = item.queryKey;
      // Keys are flat lists of plain values; anything else is not one of ours.
      if (!queryKey.every((k) => k === null || typeof k === "string" || typeof k === "number")) continue;
      if (!snapshotKeeps(queryKey)) continue;
      const { data, dataUpdatedAt } = item.state;
      if (data === undefined || typeof dataUpdatedAt !== "number" || !Number.isFinite(dataUpdatedAt))
        continue;
      const accepts = trims.find((t) => t.family === queryKey[0])?.accepts;
      if (accepts && !accepts(data)) continue;
      const queryHash = hashKey(queryKey);
      if (seen.has(queryHash)) continue;
      seen.add(queryHash);
      entries.push({
        queryKey,
        queryHash,
        dehydratedAt: timestamp,
        ...(item.queryType === "infinite" && { queryType: "infinite" as const }),
        state: {
          data,
          dataUpdatedAt,
          dataUpdateCount: 1,
          error: null,
          errorUpdateCount: 0,
          errorUpdatedAt: 0,
          fetchFailureCount: 0,
          fetchFailureReason: null,
          fetchMeta: null,
          isInvalidated: false,
          status: "success",
          fetchStatus: "idle",
        },
      });
    }
    return entries;
  }

  /** The stored value, checked as outside input: any text at all may be there. */
  function read(owner: string): PersistedClient | undefined {
    let text: string | null;
    try {
      text = options.storage().getItem(key);
    } catch {
      text = null;
    }
    if (text === null) return undefined;
    if (text.length > budget || nestsDeeperThan(text, maxNesting)) throw new RestoreFailure(unreadable);
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      throw new RestoreFailure(unreadable);
    }
    if (!isRecord(value) || value.client === undefined || value.owner !== owner || value.api !== apiBase)
      throw new RestoreFailure(anotherSession);
    const client = value.client;
    if (!isRecord(client) || !isRecord(client.clientState)) throw new RestoreFailure(unreadable);
    const { timestamp, buster } = client;
    if (typeof timestamp !== "number" || !Number.isFinite(timestamp)) throw new RestoreFailure(unreadable);
    return {
      timestamp,
      buster: typeof buster === "string" ? buster : "",
      clientState: { mutations: [], queries: entriesOf(client.clientState.queries, timestamp) },
    };
  }

  function cancel(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  const saveOptions = { queryClient, buster: appVersion, dehydrateOptions };
  const saving: Persister = {
    persistClient: write,
    restoreClient: () => undefined,
    removeClient: remove,
  };

  function flush(): Promise<void> {
    cancel();
    return persistQueryClientSave({ ...saveOptions, persister: saving });
  }

  return {
    async restore() {
      const owner = session();
      if (owner === null) {
        remove();
        return { outcome: "failed", reason: anotherSession };
      }
      const seen = { found: false, discarded: false, failure: null as string | null };
      const reading: Persister = {
        persistClient: () => {},
        restoreClient: () => {
          try {
            const persisted = read(owner);
            seen.found = persisted !== undefined;
            return persisted;
          } catch (error) {
            // Answered as nothing stored, so the library neither logs nor rethrows; deleted below.
            if (!(error instanceof RestoreFailure)) throw error;
            seen.failure = error.message;
            return undefined;
          }
        },
        removeClient: () => {
          seen.discarded = true;
          remove();
        },
      };
      try {
        await persistQueryClientRestore({
          queryClient,
          persister: reading,
          maxAge: week,
          buster: appVersion,
        });
      } catch (error) {
        queryClient.clear();
        return { outcome: "failed", reason: error instanceof Error ? error.message : unreadable };
      }
      if (seen.failure !== null) {
        remove();
        return { outcome: "failed", reason: seen.failure };
      }
      // What is on screen refetches at once.
      void queryClient.invalidateQueries();
      return { outcome: seen.found ? (seen.discarded ? "discarded" : "restored") : "nothing stored" };
    },

    persist() {
      const onChange = ({ type }: { type: string }) => {
        if (type !== "added" && type !== "removed" && type !== "updated") return;
        // Trailing: the save, when it runs, takes the cache as it is then.
        timer ??= setTimeout(() => {
          timer = null;
          void persistQueryClientSave({ ...saveOptions, persister: saving });
        }, throttleMs);
      };
      const stopQueries = queryClient.getQueryCache().subscribe(onChange);
      const stopMutations = queryClient.getMutationCache().subscribe(onChange);
      return () => {
        stopQueries();
        stopMutations();
        cancel();
      };
    },

    flush,

    discard() {
      cancel();
      remove();
    },
  };
}
