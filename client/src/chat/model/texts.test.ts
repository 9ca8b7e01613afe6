import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  decodeForEditing,
  encodeForSending,
  encodeMention,
  mentionsMe,
  parseMentions,
  plainText,
} from "./mentions";
import { applyMyReaction, myReaction } from "./reactions";
import { ChatMessage } from "./records";
import { formatDuration, listPreview, previewText, replySnapshotOf, replySnippet } from "./texts";

const msg = (fields: Record<string, unknown>) => ChatMessage.parse({ id: 1, ...fields });

describe("mention tokens", () => {
  it("splits text into text and mention runs", () => {
    expect(parseMentions("hi @[12:Ann Lee], see @[5:Bo]!")).toEqual([
      { kind: "text", text: "hi " },
      { kind: "mention", userId: 12, name: "Ann Lee" },
      { kind: "text", text: ", see " },
      { kind: "mention", userId: 5, name: "Bo" },
      { kind: "text", text: "!" },
    ]);
    expect(parseMentions(null)).toEqual([]);
  });

  it.each([
    ["@[12:Ann Lee] hi", "@Ann Lee hi"],
    ["@[x:Ann] @[12:] @12:Ann", "@[x:Ann] @[12:] @12:Ann"],
    ["@[3:a]b]", "@ab]"],
    [null, ""],
  ])("plain text of %j is %j", (text, plain) => {
    expect(plainText(text)).toBe(plain);
  });

  it("encodes longest names first, so a shorter name never cuts a longer one", () => {
    const picked = [
      { id: 5, name: "Ann" },
      { id: 12, name: "Ann Lee" },
    ];
    expect(encodeForSending(" @Ann Lee and @Ann ", picked)).toBe("@[12:Ann Lee] and @[5:Ann]");
    expect(encodeForSending("@Member 9 hi", [{ id: 9, name: null }])).toBe("@[9:Member 9] hi");
  });

  it("decodes for editing with each member once, first name kept", () => {
    expect(decodeForEditing("@[12:Ann] and @[12:Annie] and @[5:Bo]")).toEqual({
      text: "@Ann and @Annie and @Bo",
      mentions: [
        { id: 12, name: "Ann" },
        { id: 5, name: "Bo" },
      ],
    });
  });

  it("decoding and encoding again gives back the text, for any names", () => {
    // A name starting with "[" would make "@name" the start of every token; nobody is called that.
    const name = fc
      .string({ minLength: 1, maxLength: 8 })
      .filter((s) => !/[[\]@]/.test(s) && s.trim() === s && s !== "");
    fc.assert(
      fc.property(
        fc.uniqueArray(fc.record({ id: fc.nat(), name }), { selector: (m) => m.name, maxLength: 4 }),
        (people) => {
          // Names that are prefixes of one another are told apart by length, not by a trailing space.
          const content = people.map((p) => encodeMention(p.id, p.name)).join(" , ");
          const { text, mentions } = decodeForEditing(content);
          const ids = new Set(people.map((p) => p.id));
          if (ids.size !== people.length) return;
          expect(encodeForSending(text, mentions)).toBe(content.trim());
        },
      ),
    );
  });

  it.each([
    ["hi @[7:Me]", 7, true],
    ["hi @[7:Me]", 8, false],
    ["hi @Me", 7, false],
    ["hi @[7:Me]", null, false],
  ])("%j mentions %j: %j", (content, me, yes) => {
    expect(mentionsMe(content, me)).toBe(yes);
  });
});

describe("durations", () => {
  it.each([
    [59_499, "0:59"],
    [59_500, "1:00"],
    [65_000, "1:05"],
    [3_599_500, "1:00:00"],
    [3_725_000, "1:02:05"],
    [0, "0:00"],
    [-1, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
    [null, ""],
  ])("%j ms is %j", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("texts that stand for a message", () => {
  it.each([
    [{ type: "text", content: "  @[3:Ann] hi  " }, "@Ann hi", "@Ann hi"],
    [{ type: "text", content: "   " }, "", "Message"],
    [{ type: "image" }, "📷 Photo", "📷 Photo"],
    [{ type: "image", content: " look " }, "📷 look", "📷 look"],
    [{ type: "video" }, "🎥 Video", "🎥 Video"],
    [{ type: "audio", duration_ms: 65_000 }, "🎤 Voice note (1:05)", "🎤 Voice note 1:05"],
    [{ type: "audio" }, "🎤 Voice note", "🎤 Voice note"],
    [{ type: "poll", content: "x" }, "Unsupported message", "Unsupported message"],
    [{ type: "audio", is_deleted: true }, "This message was deleted", "This message was deleted"],
  ])("%j previews as %j and quotes as %j", (fields, preview, snippet) => {
    expect(previewText(msg(fields))).toBe(preview);
    expect(replySnippet(msg(fields))).toBe(snippet);
  });

  it.each([
    [{ user: { id: 7, name: "Me Myself", has_crest_pass: true } }, { label: "You", crown: false }],
    [{ user: { id: 3, name: "Ana  Lind", has_crest_pass: true } }, { label: "Ana", crown: true }],
    [{ user: { id: 3, name: null } }, { label: null, crown: false }],
    [
      { user: { id: 7 }, is_deleted: true },
      { label: null, crown: false, text: "This message was deleted" },
    ],
  ])("group-list line of %j", (fields, expected) => {
    expect(listPreview(msg({ content: "hi", ...fields }), 7)).toMatchObject({ text: "hi", ...expected });
  });

  it("no latest message gives no line", () => {
    expect(listPreview(null, 7)).toBeNull();
  });

  it("a quote of a long message holds its first 200 characters and three full stops", () => {
    const long = `${"é".repeat(199)}😀${"x".repeat(50)}`;
    const snap = replySnapshotOf(msg({ content: long, user: { id: 3 }, type: "text" }));
    expect(snap.content).toBe(`${"é".repeat(199)}😀...`);
    expect(snap.user).toEqual({ id: 3, name: null, has_crest_pass: false });
    expect(replySnapshotOf(msg({ content: "x".repeat(200) })).content).toBe("x".repeat(200));
    expect(replySnapshotOf(msg({})).content).toBeNull();
  });
});

describe("reactions", () => {
  const r = (emoji: string, user_ids: number[], count = user_ids.length) => ({ emoji, count, user_ids });

  it.each([
    ["moves the member's heart to a new thumbs-up", [r("❤️", [7])], "👍", [r("👍", [7])]],
    ["raises an existing thumbs-up", [r("❤️", [7]), r("👍", [1])], "👍", [r("👍", [1, 7])]],
    ["null only removes", [r("❤️", [7, 1]), r("👍", [2])], null, [r("❤️", [1]), r("👍", [2])]],
    ["never drops below zero", [r("❤️", [7], 0)], null, []],
    [
      "sorts by count, ties in order",
      [r("a", [1]), r("b", [2]), r("c", [3, 4])],
      "b",
      [r("b", [2, 7]), r("c", [3, 4]), r("a", [1])],
    ],
  ])("%s", (_, before, emoji, after) => {
    expect(applyMyReaction(before, 7, emoji)).toEqual(after);
  });

  it("leaves the given list alone and finds the member's reaction", () => {
    const before = [r("❤️", [7])];
    applyMyReaction(before, 7, "👍");
    expect(before).toEqual([r("❤️", [7])]);
    expect(myReaction([r("a", [1]), r("b", [7])], 7)).toBe("b");
    expect(myReaction([r("a", [1])], 7)).toBeNull();
  });

  it("the member holds at most one reaction after any change", () => {
    const emoji = fc.constantFrom("a", "b", "c");
    const reaction = fc.record({ emoji, count: fc.nat(5), user_ids: fc.array(fc.nat(9), { maxLength: 4 }) });
    fc.assert(
      fc.property(fc.uniqueArray(reaction, { selector: (x) => x.emoji }), fc.option(emoji), (list, pick) => {
        const after = applyMyReaction(list, 7, pick);
        expect(after.filter((x) => x.user_ids.includes(7)).length).toBe(pick === null ? 0 : 1);
        expect(after.every((x) => x.count > 0)).toBe(true);
        const counts = after.map((x) => x.count);
        expect(counts).toEqual([...counts].sort((a, b) => b - a));
      }),
    );
  });
});
