import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  firstRoute,
  isEmailAddress,
  linkToRoute,
  parseSignInInput,
  redirectTarget,
  signInAddress,
} from "./links";

describe("parseSignInInput", () => {
  it.each([
    ["", null],
    ["   \n", null],
    ["https://q.example/magic-link/consume?code=AB12&email=a%40b.co", { code: "AB12", email: "a@b.co" }],
    ["  quillmere://magic-link/consume?code=AB12  ", { code: "AB12", email: null }],
    // A link without a code is sent whole as the code.
    ["https://q.example/", { code: "https://q.example/", email: null }],
    ["https://q.example/x?code=", { code: "https://q.example/x?code=", email: null }],
    ["  AB12 ", { code: "AB12", email: null }],
  ])("%j", (text, expected) => {
    expect(parseSignInInput(text)).toEqual(expected);
  });
});

describe("linkToRoute", () => {
  it.each([
    ["quillmere://magic-link/consume?code=X", "/magic-link/consume?code=X"],
    ["QUILLMERE://chat?chat_id=5", "/chat?chat_id=5"],
    ["quillmere://chat/", "/chat"],
    ["quillmere://", "/"],
    ["https://elsewhere.example/post?post_id=3", "/post?post_id=3"],
    ["HTTP://q.example/home", "/home"],
    ["mailto:a@b.co", null],
    ["javascript:alert(1)", null],
    ["not a url", null],
  ])("%s", (link, expected) => {
    expect(linkToRoute(link)).toBe(expected);
  });

  it("opens only the first usable link of a batch", () => {
    expect(firstRoute(["mailto:x@y.z", "quillmere://chat?chat_id=1", "quillmere://home"])).toBe(
      "/chat?chat_id=1",
    );
    expect(firstRoute(["mailto:x@y.z", "garbage"])).toBeNull();
    // A web address whose path starts with two slashes would leave the app.
    expect(firstRoute(["https://q.example//evil.example/x", "quillmere://home"])).toBe("/home");
  });
});

describe("redirectTarget", () => {
  it.each([
    ["/chat/7", "/chat/7"],
    ["/partners?q=a%20b", "/partners?q=a%20b"],
    [undefined, "/home"],
    ["", "/home"],
    ["home", "/home"],
    ["//evil.example", "/home"],
    ["https://evil.example/", "/home"],
    ["/\\evil.example", "/home"],
    ["/\t/evil.example", "/home"],
    [42, "/home"],
  ])("%j → %s", (value, expected) => {
    expect(redirectTarget(value)).toBe(expected);
  });
});

describe("address pattern", () => {
  it.each([
    ["a@b.co", true],
    ["first.last+tag@mail.example.org", true],
    ["a@b.c", false],
    ["a@b", false],
    ["a b@c.de", false],
    ["a@@c.de", false],
    ["a@b@c.de", false],
    [" a@b.co", false],
  ])("%j → %s", (text, ok) => {
    expect(isEmailAddress(text)).toBe(ok);
  });
});

describe("signInAddress", () => {
  it.each([
    ["ann@x.com", "ann@x.com"],
    [" ann@x.com ", "ann@x.com"],
    ["\tann@x.com\t", "ann@x.com"],
    ["\nann@x.com\r\n", "ann@x.com"],
    ["\u00a0ann@x.com\u3000", "ann@x.com"],
    ["ann @x.com", null],
    ["ann@x .com", null],
    ["ann@\tx.com", null],
    ["ann@x.com\nbob@y.com", null],
    ["", null],
    ["   ", null],
    ["\t\n", null],
    ["ann@x", null],
  ])("%j → %j", (typed, sent) => {
    expect(signInAddress(typed)).toBe(sent);
  });

  const whitespace = fc.constantFrom(" ", "\t", "\n", "\r", "\u00a0", "\u2003", "\ufeff");
  const padding = fc.array(whitespace, { maxLength: 4 }).map((parts) => parts.join(""));
  const part = fc.stringMatching(/^[a-z0-9.+-]{1,8}$/);
  const address = fc
    .tuple(part, part, fc.stringMatching(/^[a-z]{2,6}$/))
    .map(([local, host, top]) => `${local}@${host}.${top}`);

  it("sends a valid address padded with any white space, without the padding", () => {
    fc.assert(
      fc.property(padding, address, padding, (before, a, after) => {
        expect(signInAddress(before + a + after)).toBe(a);
      }),
    );
  });

  it("answers only the typed text itself, without any white space and with one @", () => {
    // Few symbols, so that valid and nearly valid addresses both come up often.
    const unit = fc.constantFrom("a", "b", "@", ".", " ", "\t", "\n", "\u00a0", "\u200b");
    fc.assert(
      fc.property(fc.string({ unit, maxLength: 16 }), (typed) => {
        const sent = signInAddress(typed);
        if (sent === null) return;
        expect(typed.includes(sent)).toBe(true);
        expect(sent).not.toMatch(/\s/);
        expect(sent.split("@")).toHaveLength(2);
      }),
    );
  });

  it("refuses white space inside the address", () => {
    fc.assert(
      fc.property(address, fc.nat(), whitespace, (a, at, space) => {
        const cut = 1 + (at % (a.length - 1));
        expect(signInAddress(a.slice(0, cut) + space + a.slice(cut))).toBeNull();
      }),
    );
  });
});
