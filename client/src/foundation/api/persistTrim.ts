// How the saved copy of the query cache is cut down to fit local storage. Each subsystem says how
// its own entries shrink; the persister tries ever smaller scales until one fits.

/** One cached entry as the saved copy holds it: key, hash and state with the data. */
export interface SnapshotEntry {
  queryKey: readonly unknown[];
  queryHash: string;
  state: { data: unknown; dataUpdatedAt: number };
  queryType?: "infinite";
}

/**
 * What a subsystem contributes for the entries of one key family (the key's first element).
 * `trim` gets every kept entry of the family and answers those to save at `scale` (1, 0.5, 0.25
 * or 0.125), changed copies rather than changed originals: the entries share data with the live
 * cache. `accepts` checks data read back from storage; entries it refuses are not restored.
 */
export interface SnapshotTrim {
  family: string;
  trim?: (entries: readonly SnapshotEntry[], scale: number) => SnapshotEntry[];
  accepts?: (data: unknown) => boolean;
}

/** Tried in turn until the saved copy fits. */
export const snapshotScales = [1, 0.5, 0.25, 0.125] as const;

/** Entries of the trimmed families pass through their trim; the others are kept as they are. */
export function trimEntries(
  entries: readonly SnapshotEntry[],
  trims: readonly SnapshotTrim[],
  scale: number,
): SnapshotEntry[] {
  const byFamily = new Map<unknown, SnapshotEntry[]>();
  for (const entry of entries) {
    const family = entry.queryKey[0];
    const list = byFamily.get(family);
    if (list) list.push(entry);
    else byFamily.set(family, [entry]);
  }
  const out: SnapshotEntry[] = [];
  for (const [family, list] of byFamily) {
    const trim = trims.find((t) => t.family === family)?.trim;
    out.push(...(trim ? trim(list, scale) : list));
  }
  return out;
}

/** A paged entry as the cache keeps it: the pages and the cursor each was loaded with. */
export interface PagedData<P = unknown> {
  pages: P[];
  pageParams: unknown[];
}

export function isPagedData(data: unknown): data is PagedData {
  if (typeof data !== "object" || data === null) return false;
  const { pages, pageParams } = data as Partial<PagedData>;
  return Array.isArray(pages) && Array.isArray(pageParams) && pages.length === pageParams.length;
}

/** The entry with other data; the original is left alone. */
export function withData(entry: SnapshotEntry, data: unknown): SnapshotEntry {
  return { ...entry, state: { ...entry.state, data } };
}

/** At the smallest scales the inbox is left out: it reloads quickly and is rarely opened first. */
export const notificationsTrim: SnapshotTrim = {
  family: "notifications",
  trim: (entries, scale) => (scale <= 0.2 ? [] : [...entries]),
};

/** The current member: only a record with the member's e-mail is worth restoring. */
export const meTrim: SnapshotTrim = {
  family: "me",
  accepts: (data) => {
    const user = typeof data === "object" && data !== null ? (data as { user?: unknown }).user : null;
    return (
      typeof user === "object" && user !== null && typeof (user as { email?: unknown }).email === "string"
    );
  },
};
