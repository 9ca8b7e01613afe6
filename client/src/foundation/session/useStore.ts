import { useSyncExternalStore } from "react";

/** Binds a store with `subscribe` to React: re-renders when the selected value changes. */
export function useStore<T>(store: { subscribe(listener: () => void): () => void }, read: () => T): T {
  return useSyncExternalStore(store.subscribe, read, read);
}
