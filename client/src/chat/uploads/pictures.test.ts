import { describe, expect, it, vi } from "vitest";
import {
  downscalePicture,
  isPicture,
  type LoadedPicture,
  MAX_DECODE_PIXELS,
  type PictureLoader,
  pictureSize,
  scaledSize,
} from "./pictures";

/** A loader that "decodes" to the given size and records what it was asked to encode. */
function loader(width: number, height: number, encoded: Blob | null | "throw" | "type" = "type") {
  const encodes: [number, number, string, number | undefined][] = [];
  const release = vi.fn();
  const load: PictureLoader = async () => {
    const picture: LoadedPicture = {
      width,
      height,
      release,
      async encode(w, h, type, quality) {
        encodes.push([w, h, type, quality]);
        if (encoded === "throw") throw new Error("canvas refused");
        if (encoded === "type") return new Blob(["pixels"], { type });
        return encoded;
      },
    };
    return picture;
  };
  return { load: vi.fn(load), encodes, release };
}

const file = (type: string, name = "photo") => new File(["original"], name, { type, lastModified: 1234 });

describe("scaledSize", () => {
  it.each([
    [4000, 3000, 2868, 2151],
    [3000, 4000, 2151, 2868],
    [2868, 2000, 2868, 2000],
    [2869, 1, 2868, 1],
    [10000, 10000, 2868, 2868],
    [30000, 100, 2868, 10],
    [800, 600, 800, 600],
  ])("%i × %i → %i × %i", (w, h, width, height) => {
    expect(scaledSize(w, h)).toEqual({ width, height });
  });
});

describe("isPicture", () => {
  it.each([
    ["image/jpeg", true],
    ["image/gif", true],
    ["image/svg+xml", true],
    ["video/mp4", false],
    ["", false],
    ["application/octet-stream", false],
  ])("%s: %s", (type, picture) => {
    expect(isPicture({ type })).toBe(picture);
  });
});

describe("downscalePicture", () => {
  it("draws a large JPEG at 2,868 px as JPEG at 0.9, keeping its name", async () => {
    const l = loader(4000, 3000);
    const picked = file("image/jpeg", "IMG_1.jpg");
    const out = (await downscalePicture(picked, l.load)) as File;
    expect(l.encodes).toEqual([[2868, 2151, "image/jpeg", 0.9]]);
    expect(out).not.toBe(picked);
    expect(out).toMatchObject({ name: "IMG_1.jpg", type: "image/jpeg", lastModified: 1234 });
    expect(l.release).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["image/png", "image/png", undefined],
    ["image/webp", "image/jpeg", 0.9],
    ["image/heic", "image/jpeg", 0.9],
  ])("encodes a large %s as %s", async (type, encodedAs, quality) => {
    const l = loader(3000, 5000);
    const out = await downscalePicture(file(type), l.load);
    expect(l.encodes).toEqual([[1721, 2868, encodedAs, quality]]);
    expect(out.type).toBe(encodedAs);
  });

  const unchanged: [label: string, type: string, make: () => ReturnType<typeof loader> | PictureLoader][] = [
    ["a GIF", "image/gif", () => loader(5000, 5000)],
    ["a video", "video/mp4", () => loader(5000, 5000)],
    ["a file without type", "", () => loader(5000, 5000)],
    ["a picture at the limit", "image/jpeg", () => loader(2868, 2868)],
    ["a small picture", "image/png", () => loader(640, 480)],
    ["an undecodable picture", "image/jpeg", () => async () => null],
    ["a loader that throws", "image/jpeg", () => async () => Promise.reject(new Error("bad"))],
    ["a failed encoding", "image/jpeg", () => loader(4000, 3000, null)],
    ["an encoding that throws", "image/jpeg", () => loader(4000, 3000, "throw")],
    ["an empty encoding", "image/jpeg", () => loader(4000, 3000, new Blob([]))],
    ["a picture too large to decode", "image/jpeg", () => loader(20_000, 20_000)],
    ["a picture of no size", "image/png", () => loader(0, 300)],
    ["a picture of a fractional size", "image/png", () => loader(4000.5, 300)],
  ];
  it.each(unchanged)("sends %s as picked", async (_, type, make) => {
    const made = make();
    const load = typeof made === "function" ? made : made.load;
    const picked = file(type);
    expect(await downscalePicture(picked, load)).toBe(picked);
  });

  it("never asks to decode a GIF or a non-picture", async () => {
    for (const type of ["image/gif", "video/mp4", "text/plain"]) {
      const l = loader(5000, 5000);
      await downscalePicture(file(type), l.load);
      expect(l.load).not.toHaveBeenCalled();
    }
  });

  it("releases every loaded picture once, also one too large to draw", async () => {
    for (const [w, h] of [
      [4000, 3000],
      [800, 600],
      [MAX_DECODE_PIXELS, 2],
    ]) {
      const l = loader(w, h);
      await downscalePicture(file("image/jpeg"), l.load);
      expect(l.release).toHaveBeenCalledTimes(1);
    }
  });
});

describe("pictureSize", () => {
  it.each([
    ["a large JPEG", "image/jpeg", 4000, 3000, { width: 2868, height: 2151 }],
    ["a large PNG", "image/png", 3000, 4000, { width: 2151, height: 2868 }],
    ["a large GIF keeps its decoded size", "image/gif", 4000, 3000, { width: 4000, height: 3000 }],
    ["a small picture", "image/webp", 300, 200, { width: 300, height: 200 }],
    ["a picture too large to decode", "image/jpeg", 12_000, 9_000, null],
  ])("%s", async (_, type, w, h, size) => {
    const l = loader(w, h);
    expect(await pictureSize(file(type), l.load)).toEqual(size);
    expect(l.release).toHaveBeenCalledTimes(1);
  });

  it("answers none for an undecodable picture", async () => {
    expect(await pictureSize(file("image/jpeg"), async () => null)).toBeNull();
    expect(await pictureSize(file("image/jpeg"), () => Promise.reject(new Error("x")))).toBeNull();
  });
});
