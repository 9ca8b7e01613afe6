export type Listener = () => void;

/** Listeners called synchronously, in the order they were added. */
export function createListeners() {
  const set = new Set<Listener>();
  return {
    subscribe(listener: Listener): () => void {
      // A wrapper per call, so the same function subscribed twice is called twice and removed once each.
      const entry = () => listener();
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    notify(): void {
      for (const listener of [...set]) listener();
    },
  };
}
