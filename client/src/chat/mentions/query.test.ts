import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { encodeForSending } from "../model/mentions";
import type { MentionableUser } from "../model/records";
import {
  addPicked,
  completeMention,
  mentionDisplayName,
  mentionQuery,
  mentionsInText,
  pickedMember,
} from "./query";

const member = (id: number, name: string | null): MentionableUser => ({
  id,
  name,
  profile_image_url: null,
  has_crest_pass: false,
});

/** `|` marks the caret; without one it stands at the end. */
function at(marked: string): [string, number] {
  const i = marked.indexOf("|");
  return i < 0 ? [marked, marked.length] : [marked.slice(0, i) + marked.slice(i + 1), i];
}

describe("the mention query", () => {
  it.each<[string, string | null]>([
    ["@", ""],
    ["Hi @ann", "ann"],
    ["@ann", "ann"],
    ["Hi @Ann Lee Smith", "Ann Lee Smith"],
    ["Hi @Ann Lee Smith Jr", null],
    ["mail ann@example.com", null],
    ["Hi @ann|, more", "ann"],
    ["Hi @an|n", "an"],
    ["Hi @ann, there", null],
    ["Hi @ann  there", null],
    ["Hi @ann ", null],
    ["Hi @o'neil-smith_2.0", "o'neil-smith_2.0"],
    ["Hi @Zoë", null],
    ["line one\n@ann", "ann"],
    ["tab\t@ann", "ann"],
    ["@@ann", null],
    ["Hi @ann @", ""],
    ["(@ann", null],
    ["|@ann", null],
    ["Hi @ann| @bob", "ann"],
    ["no at-sign here", null],
    ["@ Ann", " Ann"],
    ["", null],
  ])("%j gives %j", (marked, query) => {
    const [text, caret] = at(marked);
    expect(mentionQuery(text, caret)).toBe(query);
  });

  it.each([
    [-5, null],
    [999, "ann"],
    [Number.NaN, "ann"],
    [3.9, ""],
  ])("a caret reported as %s is read inside the text", (caret, query) => {
    expect(mentionQuery("a @ann", caret)).toBe(query);
  });

  const wordChar = fc.constantFrom(..."abzAZ09_.-'");
  const word = fc.string({ unit: wordChar, minLength: 1, maxLength: 6 });
  const anyChar = fc.constantFrom(..."aZ9_.-' @\n\t,!é😀[]:");

  it("never throws, and what it finds is an at-sign after a space or the start and up to three words", () => {
    fc.assert(
      fc.property(
        fc.string({ unit: anyChar, maxLength: 40 }),
        fc.integer({ min: -3, max: 45 }),
        (text, caret) => {
          const query = mentionQuery(text, caret);
          if (query === null) return;
          const end = Math.max(0, Math.min(text.length, caret));
          const before = text.slice(0, end);
          expect(before.endsWith(`@${query}`)).toBe(true);
          const atSign = end - query.length - 1;
          expect(atSign === 0 || /\s/.test(text[atSign - 1] as string)).toBe(true);
          const words = query.split(" ");
          expect(words.length).toBeLessThanOrEqual(3);
          words.forEach((w, i) => {
            expect(w).toMatch(i === 0 ? /^[A-Za-z0-9_.'-]*$/ : /^[A-Za-z0-9_.'-]+$/);
          });
        },
      ),
    );
  });

  it("finds every query of up to three words typed after a space", () => {
    fc.assert(
      fc.property(
        fc.string({ maxLength: 20 }),
        fc.array(word, { minLength: 0, maxLength: 3 }),
        fc.string({ maxLength: 10 }),
        (head, words, tail) => {
          const query = words.join(" ");
          const text = `${head} @${query}${tail}`;
          expect(mentionQuery(text, head.length + 2 + query.length)).toBe(query);
          if (words.length === 3)
            expect(mentionQuery(`${head} @${query} x`, Number.POSITIVE_INFINITY)).toBeNull();
        },
      ),
    );
  });

  it("costs the query's length, not the text's", () => {
    const text = `${"x ".repeat(500_000)}@ann`;
    expect(mentionQuery(text, text.length)).toBe("ann");
  });
});

describe("completing a mention", () => {
  it.each<[string, MentionableUser, string]>([
    ["Hello @an|world", member(1, "Ann Lee"), "Hello @Ann Lee |world"],
    ["@|", member(1, "Ann"), "@Ann |"],
    ["Hi @Ann Le|", member(1, "Ann Lee"), "Hi @Ann Lee |"],
    ["Hi @b| and @b", member(7, null), "Hi @Member 7 | and @b"],
    ["Hi @b|", member(7, "   "), "Hi @Member 7 |"],
  ])("%j with %j gives %j", (marked, who, expected) => {
    const [text, caret] = at(marked);
    const [want, wantCaret] = at(expected);
    expect(completeMention(text, caret, who)).toEqual({ text: want, caret: wantCaret });
  });

  it("keeps each member once, in the order picked, and a blank name as none", () => {
    let picked: MentionableUser[] = [];
    picked = addPicked(picked, member(2, "Bo"));
    picked = addPicked(picked, member(1, " "));
    picked = addPicked(picked, member(2, "Bo again"));
    expect(picked).toEqual([member(2, "Bo"), member(1, null)]);
  });

  it("completes into text that sends as tokens for exactly the names still written", () => {
    const picked = [member(1, "Ann"), member(2, "Ann Lee"), pickedMember(member(3, ""))];
    let { text } = completeMention("Hi @a", 5, picked[1] as MentionableUser);
    text = completeMention(`${text}and @`, text.length + 5, picked[0] as MentionableUser).text;
    text = completeMention(`${text}@`, text.length + 1, picked[2] as MentionableUser).text;
    expect(text).toBe("Hi @Ann Lee and @Ann @Member 3 ");
    expect(encodeForSending(text, picked)).toBe("Hi @[2:Ann Lee] and @[1:Ann] @[3:Member 3]");
    expect(mentionsInText("Hi @Ann Lee", picked).map((m) => m.id)).toEqual([1, 2]);
    expect(mentionsInText("Hi Ann", picked)).toEqual([]);
    expect(mentionDisplayName(member(9, null))).toBe("Member 9");
  });
});
