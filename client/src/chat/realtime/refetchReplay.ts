import type { QueryClient, QueryKey } from "@tanstack/react-query";

/**
 * Realtime writes that land while an entry is being fetched are written into the data the fetch
 * is about to replace; the service may have answered before it had the change. Such writes run
 * again on the fetched data (after it), so they must give the same result when run twice.
 */
export function createRefetchReplay(client: QueryClient) {
  const cache = client.getQueryCache();
  const waiting = new Map<string, Array<() => void>>();

  const unsubscribe = cache.subscribe((event) => {
    if (event.type !== "updated" && event.type !== "removed") return;
    const replays = waiting.get(event.query.queryHash);
    if (!replays) return;
    if (event.type === "updated" && event.action.type === "success" && !event.action.manual) {
      waiting.delete(event.query.queryHash);
      // After the fetched data is stored and its subscribers told.
      queueMicrotask(() => {
        for (const replay of replays) replay();
      });
    } else if (event.type === "removed" || event.query.state.fetchStatus === "idle") {
      // Failed or cancelled: the data that holds the write stays.
      waiting.delete(event.query.queryHash);
    }
  });

  return {
    /** Stops listening to the cache (the signed-in frame went away). */
    dispose(): void {
      unsubscribe();
      waiting.clear();
    },
    /** Runs the write again after every fetch now running of an entry under one of the keys. */
    afterFetch(keys: readonly QueryKey[], write: () => void): void {
      for (const key of keys) {
        for (const query of cache.findAll({ queryKey: key, fetchStatus: "fetching" })) {
          const replays = waiting.get(query.queryHash) ?? [];
          replays.push(write);
          waiting.set(query.queryHash, replays);
        }
      }
    },
  };
}

export type RefetchReplay = ReturnType<typeof createRefetchReplay>;
