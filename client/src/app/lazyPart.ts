/** A part of the app loaded on first use: one load shared by every caller. */
export interface LazyPart<T> {
  load(): Promise<T>;
  /** The part once loaded, else undefined; never starts loading. */
  current(): T | undefined;
}

export function lazyPart<T>(importer: () => Promise<T>): LazyPart<T> {
  let loading: Promise<T> | null = null;
  let loaded: { value: T } | null = null;
  return {
    load() {
      // A failed load (a chunk the network lost) is tried again on the next call.
      loading ??= importer().then(
        (value) => {
          loaded = { value };
          return value;
        },
        (error: unknown) => {
          loading = null;
          throw error;
        },
      );
      return loading;
    },
    current: () => loaded?.value,
  };
}
