// The bounded stretch of a conversation that is drawn. Long conversations stay fast because no
// more than `maxDrawn` rows ever exist; the window moves in steps of `windowStep` so that the
// rows already on screen stay where they are.

export const maxDrawn = 300;
export const windowStep = 120;
/** A window opened at a message shows this many before it. */
export const leadIn = 10;

/** Ids of the first and last drawn message; no last id means it follows the newest. */
export interface RenderWindow {
  first: number;
  last: number | null;
}

/** The window as positions in the loaded messages, both ends included. */
export interface Span {
  start: number;
  end: number;
}

/** The window as ids, over the given ids, from positions. */
export function windowOf(ids: readonly number[], span: Span): RenderWindow {
  const first = ids[span.start] as number;
  return { first, last: span.end >= ids.length - 1 ? null : (ids[span.end] as number) };
}

function clamp(n: number, low: number, high: number): number {
  return Math.max(low, Math.min(high, n));
}

/**
 * Where the window stands in the loaded messages now. A message that left (deleted, blocked) is
 * replaced by the position it had. Whenever a window that reaches the newest message holds more
 * than `maxDrawn`, it is cut: from the top while the view is at the bottom (it keeps following),
 * else at the bottom.
 */
export function resolveWindow(
  ids: readonly number[],
  win: RenderWindow,
  atBottom: boolean,
  previous?: Span | null,
): Span {
  const n = ids.length;
  if (n === 0) return { start: 0, end: -1 };
  let start = ids.indexOf(win.first);
  if (start < 0) start = clamp(previous?.start ?? 0, 0, n - 1);
  let end = n - 1;
  if (win.last !== null) {
    end = ids.indexOf(win.last);
    if (end < 0) end = clamp(previous?.end ?? n - 1, 0, n - 1);
  }
  if (end < start) end = start;
  if (end - start + 1 > maxDrawn) {
    if (end === n - 1 && atBottom) start = end - maxDrawn + 1;
    else end = start + maxDrawn - 1;
  }
  return { start, end };
}

/** The last `windowStep` messages, following the newest. */
export function latestSpan(n: number): Span {
  return { start: Math.max(0, n - windowStep), end: n - 1 };
}

/** Opening at a message (the target or the divider's): a few before it, up to `maxDrawn`. */
export function openingSpan(n: number, at: number): Span {
  const start = clamp(Math.min(at, n - 110) - leadIn, 0, n - 1);
  return { start, end: Math.min(n - 1, start + maxDrawn - 1) };
}

/** Scrolling to a message outside the window: it starts a few before that message. */
export function spanAround(n: number, at: number): Span {
  const start = clamp(at - leadIn, 0, n - 1);
  return { start, end: Math.min(n - 1, start + maxDrawn - 1) };
}

/** One step newer: the end moves `windowStep` on, the start to 179 before the old end. */
export function extendNewer(n: number, span: Span): Span {
  return {
    start: Math.max(0, span.end - (maxDrawn - windowStep - 1)),
    end: Math.min(n - 1, span.end + windowStep),
  };
}

/** One step older: the start moves `windowStep` back, and the end follows when it must. */
export function extendOlder(span: Span): Span {
  const start = Math.max(0, span.start - windowStep);
  return { start, end: Math.min(span.end, start + maxDrawn - 1) };
}
