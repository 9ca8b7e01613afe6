import { describe, expect, it } from "vitest";
import type { SnapshotEntry } from "../../foundation/api/persistTrim";
import { feedTrim } from "./snapshotTrim";

const page = (n: number) => ({ data: [{ id: n * 10 }], current_page: n, last_page: 5 });
const feed = (pages: number): SnapshotEntry => ({
  queryKey: ["feed", "", 0],
  queryHash: '["feed","",0]',
  state: {
    data: {
      pages: Array.from({ length: pages }, (_, i) => page(i + 1)),
      pageParams: Array.from({ length: pages }, (_, i) => i + 1),
    },
    dataUpdatedAt: 1,
  },
});

describe("the feed in the saved copy", () => {
  it.each([
    [1, [1, 2]],
    [0.5, [1, 2]],
    [0.25, [1]],
    [0.125, null],
  ])("at scale %s keeps pages %j", (scale, pages) => {
    const kept = feedTrim.trim?.([feed(4)], scale) ?? [];
    if (pages === null) return expect(kept).toEqual([]);
    expect(kept).toHaveLength(1);
    expect(kept[0].state.data).toEqual({ pages: pages.map(page), pageParams: pages });
  });

  it("a feed of one page is kept as it is", () => {
    const one = feed(1);
    expect(feedTrim.trim?.([one], 1)).toEqual([one]);
  });
});
