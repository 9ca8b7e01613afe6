import { describe, expect, it } from "vitest";
import { emojiCategories, graphemes, quickReactions } from "./emoji";

describe("the reaction catalogue", () => {
  // A sequence written without its joiner splits into two entries, one of which may repeat
  // another: the picker then draws two buttons for one reaction.
  it.each(emojiCategories().map((c) => [c.name, c.emoji] as const))(
    "%s lists each emoji once",
    (_, emoji) => {
      expect(new Set(emoji).size).toBe(emoji.length);
      for (const e of emoji) expect(e).toMatch(/^\p{Extended_Pictographic}/u);
    },
  );

  it("keeps joined sequences and modifiers as one entry", () => {
    expect(graphemes("😮‍💨👍🏽✍️")).toEqual(["😮‍💨", "👍🏽", "✍️"]);
  });

  it("offers every quick reaction in the full list too", () => {
    const all = new Set(emojiCategories().flatMap((c) => c.emoji));
    expect(quickReactions.filter((e) => !all.has(e))).toEqual([]);
  });
});
