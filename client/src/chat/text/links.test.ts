import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { findWebAddresses, splitWebAddresses } from "./links";

/** The address pattern run by the regular-expression engine: what the scanner must agree with. */
function byRegExp(text: string): { text: string; start: number }[] {
  const pattern = /(?:https?:\/\/)?(?:www\.)?(?:[A-Za-z0-9-]+\.)+[A-Za-z]{2,}(?:\/[^?\s<]*)?(?:\?[^\s<]*)?/g;
  return [...text.matchAll(pattern)].map((m) => ({ text: m[0], start: m.index }));
}

function links(text: string): [string, string][] {
  return findWebAddresses(text).map((m) => [m.text, m.target]);
}

describe("web addresses in text", () => {
  // [text, [[linked text, target], ...]]
  const cases: [string, [string, string][]][] = [
    ["See example.com/path, thanks", [["example.com/path,", "https://example.com/path,"]]],
    ["See example.com, thanks", [["example.com", "https://example.com"]]],
    ["Ends with a full stop: example.com.", [["example.com", "https://example.com"]]],
    ["https://mail.example.org", [["https://mail.example.org", "https://mail.example.org"]]],
    ["http://example.org/a", [["http://example.org/a", "http://example.org/a"]]],
    ["HTTP://example.com", [["example.com", "https://example.com"]]],
    ["Https://example.com", [["example.com", "https://example.com"]]],
    ["www.example.co.uk", [["www.example.co.uk", "https://www.example.co.uk"]]],
    [
      "https://shop.example.com/a/b.html?x=1&y=two#top now",
      [
        [
          "https://shop.example.com/a/b.html?x=1&y=two#top",
          "https://shop.example.com/a/b.html?x=1&y=two#top",
        ],
      ],
    ],
    ["example.com?q=1!", [["example.com?q=1!", "https://example.com?q=1!"]]],
    ["example.com/a?b/c?d", [["example.com/a?b/c?d", "https://example.com/a?b/c?d"]]],
    ["open notes.txt please", [["notes.txt", "https://notes.txt"]]],
    ["version 1.2.3 and e.g this", []],
    ["a.b.c1", []],
    ["example.com1", [["example.com", "https://example.com"]]],
    [
      "my-site.example.io and two.example.net",
      [
        ["my-site.example.io", "https://my-site.example.io"],
        ["two.example.net", "https://two.example.net"],
      ],
    ],
    ["<a href=x>example.com</a>", [["example.com", "https://example.com"]]],
    ["example.com/a<b", [["example.com/a", "https://example.com/a"]]],
    ["javascript:alert(1)", []],
    [
      "javascript://example.com/%0aalert(1)",
      [["example.com/%0aalert(1)", "https://example.com/%0aalert(1)"]],
    ],
    ["data:text/html,<script>", []],
    ["xhttp://example.com", [["http://example.com", "http://example.com"]]],
    ["http://https://example.com", [["https://example.com", "https://example.com"]]],
    ["ftp://files.example.com", [["files.example.com", "https://files.example.com"]]],
    ["bücher.example.com", [["cher.example.com", "https://cher.example.com"]]],
    ["", []],
  ];

  it.each(cases)("%j", (text, expected) => {
    expect(links(text)).toEqual(expected);
  });

  it("agrees with the pattern run as a regular expression", () => {
    const pieces = fc.constantFrom(
      "a",
      "Z",
      "ex",
      "com",
      "1",
      "-",
      ".",
      "..",
      "/",
      "?",
      "<",
      " ",
      "\n",
      ",",
      ":",
      "www.",
      "http://",
      "https://",
      "HTTP://",
      "@",
      "é",
      "#",
      "\t",
    );
    fc.assert(
      fc.property(
        fc.array(pieces, { maxLength: 30 }).map((p) => p.join("")),
        (text) => {
          expect(findWebAddresses(text).map(({ text, start }) => ({ text, start }))).toEqual(byRegExp(text));
        },
      ),
      { numRuns: 2000 },
    );
  });

  it("splits any text into runs that spell it exactly, with only web targets", () => {
    fc.assert(
      fc.property(
        fc.oneof(fc.string({ unit: "grapheme", maxLength: 80 }), fc.string({ maxLength: 80 })),
        (text) => {
          const runs = splitWebAddresses(text);
          expect(runs.map((r) => r.text).join("")).toBe(text);
          for (const run of runs) {
            expect(run.text).not.toBe("");
            if (run.kind === "link") expect(run.target).toMatch(/^https?:\/\//);
          }
          for (let i = 1; i < runs.length; i++)
            expect(runs[i]?.kind === "text" && runs[i - 1]?.kind === "text").toBe(false);
        },
      ),
    );
  });

  it("stays linear over long dotted runs", () => {
    // The regular expression takes seconds here; a regression shows as a hung test, not a timing.
    const text = `${"1.".repeat(50_000)} ${"a-".repeat(50_000)}.b`;
    expect(findWebAddresses(text)).toEqual([]);
  });
});
