import { describe, expect, it } from "vitest";
import { firstRoute, isEmailAddress, linkToRoute, parseSignInInput, redirectTarget } from "./links";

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
