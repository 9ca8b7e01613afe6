// Rows are drawn lazily (`content-visibility: auto`) with a guessed height until they come near
// the view. Chromium then keeps what the member looks at in place by itself (`overflow-anchor`);
// WebKit does not, so there every row laid out above the view for the first time would push the
// rows in view down or pull them up. This keeps a row in view in place instead: while the member
// scrolls, the one across the middle (rows coming in at an edge may still have their guessed
// height); at rest, the first one in view, so that a row that grows (a reaction, "Read more")
// grows downward, as it does where the engine anchors by itself.

/** The engine keeps the scroll position anchored to what is in view by itself. */
export const nativeScrollAnchoring =
  typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("overflow-anchor", "auto");

/**
 * The index of the first row that passes `test` (rows below a passing one all pass it, as rows
 * are in order), or the number of rows when none does.
 */
function firstPassing(rows: ArrayLike<Element>, test: (box: DOMRect) => boolean): number {
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (test((rows[mid] as Element).getBoundingClientRect())) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * The row across the middle of the area (else the last one above it, else the first): rows in the
 * middle have been in view a moment and drawn at their size, while rows coming in at an edge may
 * still have their guessed height. Rows are in the order they are drawn.
 */
export function middleRow(area: Element, rows: ArrayLike<Element>): Element | null {
  if (rows.length === 0) return null;
  const box = area.getBoundingClientRect();
  const middle = (box.top + box.bottom) / 2;
  const below = firstPassing(rows, (r) => r.top > middle);
  return rows[Math.max(0, below - 1)] as Element;
}

/** The first row not wholly above the area's top, else the last one. */
export function firstVisibleRow(area: Element, rows: ArrayLike<Element>): Element | null {
  if (rows.length === 0) return null;
  const top = area.getBoundingClientRect().top;
  return rows[
    Math.min(
      rows.length - 1,
      firstPassing(rows, (r) => r.bottom > top),
    )
  ] as Element;
}

/** How long after the last scroll the member counts as scrolling still. */
export const settleMs = 250;

/**
 * Holds a row by its place in the content, which scrolling leaves alone: when rows above it
 * change height the place changes, and the area scrolls by as much to follow it.
 */
export function createRowKeeper(area: HTMLElement, rows: ArrayLike<Element>, now = () => performance.now()) {
  let held: { row: Element; place: number } | null = null;
  let scrolledAt = Number.NEGATIVE_INFINITY;
  // From the top of everything the area scrolls, notes above the rows included.
  const placeOf = (row: Element) =>
    row.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
  const hold = () => {
    const scrolling = now() - scrolledAt < settleMs;
    const row = scrolling ? middleRow(area, rows) : firstVisibleRow(area, rows);
    held = row ? { row, place: placeOf(row) } : null;
  };
  return {
    area,
    /** Takes the row to keep as it is now: after the view placed itself. */
    hold,
    /** The area was scrolled: for a moment the row across the middle is the one kept. */
    scrolled(): void {
      scrolledAt = now();
    },
    /**
     * Scrolls to `from` (the position now by default) plus as much as the held row moved in the
     * content, then holds the row to keep now; answers the distance, or null when the held row is
     * no longer drawn (and nothing was scrolled). After a draw, `from` is the position just before
     * it changed anything: rows let go above the view can leave less content below it than the
     * position needs, and the engine has then already scrolled back part of the way by itself.
     */
    keep(from?: number): number | null {
      const row = held?.row.isConnected ? held : null;
      let scrolled: number | null = row ? 0 : null;
      if (row) {
        const before = area.scrollTop;
        const wanted = (from ?? before) + placeOf(row.row) - row.place;
        // Less than a pixel is rounding, and chasing it would scroll by itself.
        if (Math.abs(wanted - before) >= 1) {
          area.scrollTop = wanted;
          scrolled = area.scrollTop - before;
        }
      }
      hold();
      return scrolled;
    },
  };
}

export type RowKeeper = ReturnType<typeof createRowKeeper>;
