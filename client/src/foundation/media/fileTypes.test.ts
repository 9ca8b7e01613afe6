import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { extensionFor, MAX_SAVE_NAME, saveFilter, saveName } from "./fileTypes";

const now = new Date("2024-03-09T23:30:00-05:00"); // already 10 March in UTC
const dated = (ext: string) => `quillmere-2024-03-10.${ext}`;

describe("saveName", () => {
  it.each([
    ["https://s.example/u/photo%20one.JPG", "image/jpeg", "photo one.JPG"],
    ["https://s.example/u/download", "image/webp", dated("webp")],
    ["https://s.example/u/a:b.png", "image/png", "a-b.png"],
    ["https://s.example/u/clip", "video/quicktime", dated("mov")],
    ["https://s.example/u/voice", "audio/x-m4a", dated("m4a")],
    ["https://s.example/u/voice", "AUDIO/AAC; codecs=x", dated("m4a")],
    // No type in the table: the name's own extension, else jpg.
    ["https://s.example/u/scan.tiff", "image/tiff", "scan.tiff"],
    ["https://s.example/u/scan.toolong", "application/octet-stream", dated("toolong")],
    ["https://s.example/u/scan", "", dated("jpg")],
    ["https://s.example/u/scan.", null, dated("jpg")],
    ["https://s.example/u/", "image/png", dated("png")],
    ["not an address", "image/png", dated("png")],
    ["https://s.example/u/bad%E0%A4%A.png", "image/png", dated("png")],
    // Runs of unsafe characters become one hyphen, decoded ones too.
    ["https://s.example/u/a%5C%2F%3A%2A%3F%22%3C%3E%7Cb.gif", "image/gif", "a-b.gif"],
    ["https://s.example/u/a%2F..%2F..%2Fb.png", "image/png", "a-..-..-b.png"],
    ["https://s.example/u/line%0Abreak%00.png", "image/png", "line-break-.png"],
    // A name from outside never lands as a hidden file.
    ["https://s.example/u/.vimrc", "image/png", dated("png")],
    ["https://s.example/u/..png", "image/png", dated("png")],
    ["https://s.example/u/...hidden.jpg", "image/jpeg", "hidden.jpg"],
    ["https://s.example/u/x.ab", "image/png", "x.ab"],
    ["https://s.example/u/x.abcdef", "image/png", dated("png")],
  ])("%s (%s) → %s", (url, type, expected) => {
    expect(saveName(url, type, now)).toBe(expected);
  });

  it("cuts a long name but keeps its extension", () => {
    const name = saveName(`https://s.example/u/${"n".repeat(400)}.jpeg`, "image/jpeg", now);
    expect(name).toBe(`${"n".repeat(MAX_SAVE_NAME - 5)}.jpeg`);
  });

  it("never proposes a hidden, unsafe or overlong name, whatever the address", () => {
    const segment = fc.oneof(
      fc.string({ unit: "grapheme", maxLength: 300 }),
      fc.string({ maxLength: 300 }).map((s) => encodeURIComponent(s)),
      fc.string({ unit: fc.constantFrom(".", "%", "2", "F", "a", "/", "\\", ":", "0", "E"), maxLength: 40 }),
    );
    const type = fc.oneof(fc.constantFrom("image/png", "video/mp4", "", "x/y"), fc.string({ maxLength: 20 }));
    fc.assert(
      fc.property(segment, type, (s, t) => {
        const name = saveName(`https://s.example/u/${s}`, t, now);
        expect([...name].filter((c) => '\\/:*?"<>|'.includes(c) || c < " " || c === "\u007f")).toEqual([]);
        expect(name.startsWith(".")).toBe(false);
        expect(name.length).toBeGreaterThan(0);
        expect([...name].length).toBeLessThanOrEqual(MAX_SAVE_NAME + 60);
      }),
      { numRuns: 2000 },
    );
  });
});

describe("file types", () => {
  it.each([
    ["image/jpeg", "jpg"],
    ["image/png", "png"],
    ["image/gif", "gif"],
    ["image/webp", "webp"],
    ["image/heic", "heic"],
    ["video/mp4", "mp4"],
    ["video/quicktime", "mov"],
    ["audio/mp4", "m4a"],
    ["audio/x-m4a", "m4a"],
    ["audio/aac", "m4a"],
    ["image/svg+xml", null],
    ["toString", null],
    ["__proto__", null],
    [null, null],
  ])("%s → %s", (type, ext) => {
    expect(extensionFor(type)).toBe(ext);
  });

  it.each([
    ["video/quicktime", "quillmere-2024-03-10.mov", { name: "Video", extensions: ["mov"] }],
    ["audio/mp4", "note.m4a", { name: "Audio", extensions: ["m4a"] }],
    ["image/jpeg", "photo one.JPG", { name: "Image", extensions: ["JPG"] }],
    ["", "photo", { name: "Image", extensions: ["jpg"] }],
  ])("the save filter of %s saved as %s", (type, name, filter) => {
    expect(saveFilter(type, name)).toEqual(filter);
  });
});
