// Telling the service which messages the member has actually seen: batched, retried, dropped
// with the view.

export const readBatchMs = 600;
export const readRetryMs = 15_000;
/** A row counts as seen once this share of it, or of the scroll area, is in view. */
export const seenShare = 0.6;

export interface Timers {
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export const realTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Whether a row between top and bottom is seen in an area between its own top and bottom. */
export function isSeen(row: { top: number; bottom: number }, area: { top: number; bottom: number }): boolean {
  const height = row.bottom - row.top;
  const areaHeight = area.bottom - area.top;
  const visible = Math.min(row.bottom, area.bottom) - Math.max(row.top, area.top);
  if (visible <= 0 || height <= 0) return false;
  return visible >= seenShare * height || visible >= seenShare * areaHeight;
}

/**
 * Collects seen ids and sends them `readBatchMs` after the first of a batch. A failed batch is
 * kept and sent again, with whatever else failed meanwhile, every `readRetryMs` until it goes.
 */
export function createReadReporter(
  send: (ids: readonly number[]) => Promise<unknown>,
  timers: Timers = realTimers,
) {
  const reported = new Set<number>();
  let batch: number[] = [];
  let batchTimer: unknown = null;
  let retrying: number[] = [];
  let retryTimer: unknown = null;
  let closed = false;

  function failed(ids: readonly number[]) {
    if (closed) return;
    retrying.push(...ids);
    if (retryTimer === null) {
      retryTimer = timers.setTimeout(() => {
        retryTimer = null;
        const again = retrying;
        retrying = [];
        go(again);
      }, readRetryMs);
    }
  }

  function go(ids: readonly number[]) {
    if (closed || ids.length === 0) return;
    send(ids).then(
      () => {},
      () => failed(ids),
    );
  }

  return {
    /** Not yet counted as reported by this view (held in a batch or a retry counts). */
    isReported: (id: number): boolean => reported.has(id),
    seen(ids: Iterable<number>): void {
      if (closed) return;
      for (const id of ids) {
        if (reported.has(id)) continue;
        reported.add(id);
        batch.push(id);
      }
      if (batch.length > 0 && batchTimer === null) {
        batchTimer = timers.setTimeout(() => {
          batchTimer = null;
          const out = batch;
          batch = [];
          go(out);
        }, readBatchMs);
      }
    },
    /** The view closed: a waiting batch and retries are dropped. */
    close(): void {
      closed = true;
      if (batchTimer !== null) timers.clearTimeout(batchTimer);
      if (retryTimer !== null) timers.clearTimeout(retryTimer);
      batch = [];
      retrying = [];
    },
  };
}

export type ReadReporter = ReturnType<typeof createReadReporter>;
