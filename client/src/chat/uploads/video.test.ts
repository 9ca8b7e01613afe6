import { File as NodeFile } from "node:buffer";
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { open } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import fc from "fast-check";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  type ByteSource,
  checkVideoFormat,
  findMoov,
  isAcceptedVideo,
  isOverVideoLimit,
  MAX_TOP_BOXES,
  MOOV_LIMIT,
  readTracks,
  VIDEO_SIZE_LIMIT,
  VideoFormatError,
  type VideoTrack,
  videoVerdict,
  videoVerdictOf,
} from "./video";

// ---- byte fixtures ----

const latin = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));

function concat(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function u32(n: number): Uint8Array {
  return Uint8Array.of(n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255);
}

/** A box with a 32-bit size computed from its contents. */
function box(type: string, ...body: Uint8Array[]): Uint8Array {
  const inner = concat(...body);
  return concat(u32(8 + inner.length), latin(type), inner);
}

/** A box whose stated size is given, whatever it holds. */
function boxSized(size: number, type: string, ...body: Uint8Array[]): Uint8Array {
  return concat(u32(size), latin(type), ...body);
}

function box64(type: string, size: bigint, ...body: Uint8Array[]): Uint8Array {
  const big = new Uint8Array(8);
  new DataView(big.buffer).setBigUint64(0, size);
  return concat(u32(1), latin(type), big, ...body);
}

const zeros = (n: number) => new Uint8Array(n);

/** An elementary stream descriptor naming an object type, with the optional fields the flags add. */
function esds(objectType: number, flags = 0, longLengths = false): Uint8Array {
  const len = (n: number) => (longLengths ? Uint8Array.of(0x80, 0x80, 0x80, n) : Uint8Array.of(n));
  const optional = concat(
    flags & 0x80 ? zeros(2) : zeros(0),
    flags & 0x40 ? Uint8Array.of(3, 0x61, 0x62, 0x63) : zeros(0),
    flags & 0x20 ? zeros(2) : zeros(0),
  );
  const config = concat(Uint8Array.of(4), len(13), Uint8Array.of(objectType, 0x15), zeros(11));
  const es = concat(Uint8Array.of(0, 1, flags), optional, config);
  return box("esds", zeros(4), Uint8Array.of(3), len(es.length), es);
}

function sampleEntry(fourcc: string, ...extra: Uint8Array[]): Uint8Array {
  return box(fourcc, zeros(28), ...extra);
}

function trak(handler: string, entry: Uint8Array | null): Uint8Array {
  const hdlr = box("hdlr", zeros(8), latin(handler), zeros(12));
  const stsd = entry ? [box("stbl", box("stsd", zeros(4), u32(1), entry))] : [];
  return box("trak", box("tkhd", zeros(84)), box("mdia", box("mdhd", zeros(24)), hdlr, box("minf", ...stsd)));
}

const ftyp = box("ftyp", latin("isom"), zeros(4), latin("isomavc1"));
const avcTrak = trak("vide", sampleEntry("avc1", box("avcC", zeros(8))));
const aacTrak = trak("soun", sampleEntry("mp4a", esds(64)));
const moovOf = (...traks: Uint8Array[]) => box("moov", box("mvhd", zeros(100)), ...traks);
const playable = () => concat(ftyp, box("mdat", zeros(4000)), moovOf(avcTrak, aacTrak));

/** An in-memory file whose every read is checked against its bounds and counted. */
function watched(bytes: Uint8Array, size = bytes.length) {
  const reads: [offset: number, length: number][] = [];
  const source: ByteSource = {
    size,
    async read(offset, length) {
      reads.push([offset, length]);
      if (
        !Number.isInteger(offset) ||
        !Number.isInteger(length) ||
        offset < 0 ||
        length < 0 ||
        offset + length > size
      ) {
        throw new Error(`read outside the file: ${offset}+${length} of ${size}`);
      }
      // Past the held bytes a large virtual file reads as zeros, without holding them.
      const out = new Uint8Array(length);
      out.set(bytes.subarray(offset, Math.min(offset + length, bytes.length)));
      return out;
    },
  };
  const bytesRead = () => reads.reduce((n, [, length]) => n + length, 0);
  return { source, reads, bytesRead };
}

const verdictOf = (bytes: Uint8Array) => videoVerdictOf(watched(bytes).source);

// ---- ffmpeg fixtures ----

const run = promisify(execFile);
let dir = "";
const media = (name: string) => join(dir, name);

async function ffmpeg(...args: string[]) {
  await run("ffmpeg", ["-v", "error", "-y", ...args]);
}

const clip = ["-f", "lavfi", "-i", "testsrc2=s=64x64:r=10:d=1"];
const tone = ["-f", "lavfi", "-i", "sine=d=1"];

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "qm-video-"));
  await Promise.all([
    // Noise keeps the media data several megabytes ahead of the header at the end.
    ffmpeg(
      "-f",
      "lavfi",
      "-i",
      "testsrc2=s=320x240:r=30:d=2",
      ...tone,
      "-vf",
      "noise=alls=60:allf=t",
      "-c:v",
      "libx264",
      "-preset",
      "ultrafast",
      "-crf",
      "0",
      "-c:a",
      "aac",
      "-shortest",
      media("h264-aac.mp4"),
    ),
    ffmpeg(
      ...clip,
      ...tone,
      "-c:v",
      "libx264",
      "-c:a",
      "aac",
      "-movflags",
      "+faststart",
      media("faststart.mp4"),
    ),
    ffmpeg(...clip, ...tone, "-c:v", "libx264", "-c:a", "aac", media("quicktime.mov")),
    ffmpeg(
      ...clip,
      "-c:v",
      "libx265",
      "-tag:v",
      "hvc1",
      "-x265-params",
      "log-level=error",
      media("hevc.mp4"),
    ),
    ffmpeg(...clip, ...tone, "-c:v", "libx264", "-c:a", "libopus", media("h264-opus.mp4")),
    ffmpeg(...clip, ...tone, "-c:v", "libx264", "-c:a", "libmp3lame", media("h264-mp3.mp4")),
    ffmpeg(...tone, "-c:a", "aac", media("audio-only.mp4")),
  ]);
}, 60_000);

afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

/** A real file on disk, read through a file handle with every read checked and counted. */
async function onDisk(name: string) {
  const handle = await open(media(name));
  const size = statSync(media(name)).size;
  let bytesRead = 0;
  const source: ByteSource = {
    size,
    async read(offset, length) {
      if (offset < 0 || length < 0 || offset + length > size) throw new Error("read outside the file");
      const out = new Uint8Array(length);
      const { bytesRead: n } = await handle.read(out, 0, length, offset);
      bytesRead += n;
      return out.subarray(0, n);
    },
  };
  return { source, size, bytesRead: () => bytesRead, close: () => handle.close() };
}

describe("video acceptance", () => {
  const cases: [name: string, type: string, accepted: boolean][] = [
    ["clip.mp4", "video/mp4", true],
    ["clip.MOV", "", true],
    ["clip.m4v", "", true],
    ["IMG_0001.mov", "video/quicktime", true],
    ["clip", "video/mp4", true],
    ["clip.mp4", "video/x-matroska", true],
    ["clip.webm", "video/webm", false],
    ["clip.mkv", "", false],
    ["report.pdf", "application/pdf", false],
    ["song.mp4", "audio/mp4", false],
    ["noname", "", false],
  ];
  it.each(cases)("%s (%s): %s", (name, type, accepted) => {
    expect(isAcceptedVideo({ name, type })).toBe(accepted);
  });

  it("holds videos to 100 MB", () => {
    expect(isOverVideoLimit({ size: VIDEO_SIZE_LIMIT })).toBe(false);
    expect(isOverVideoLimit({ size: VIDEO_SIZE_LIMIT + 1 })).toBe(true);
    expect(isOverVideoLimit({ size: 150 * 1024 * 1024 })).toBe(true);
  });
});

describe("videos made by ffmpeg", () => {
  it.each([
    ["h264-aac.mp4", "pass"],
    ["faststart.mp4", "pass"],
    ["quicktime.mov", "pass"],
    ["hevc.mp4", "video:hvc1"],
    ["h264-opus.mp4", "audio:Opus"],
    ["h264-mp3.mp4", "audio:mp4a"],
    ["audio-only.mp4", "no-video"],
  ])("%s → %s", async (name, verdict) => {
    const file = await onDisk(name);
    try {
      expect(await videoVerdictOf(file.source)).toBe(verdict);
    } finally {
      await file.close();
    }
  });

  it("finds the header after megabytes of media data by reading box headers only", async () => {
    const file = await onDisk("h264-aac.mp4");
    try {
      const moov = await findMoov(file.source);
      expect(file.size).toBeGreaterThan(3_000_000);
      expect(moov).not.toBeNull();
      expect(file.bytesRead()).toBeLessThan((moov?.length ?? 0) + 100);
    } finally {
      await file.close();
    }
  });

  it("reads the codecs of a picked file and rejects with the verdict", async () => {
    // jsdom's Blob cannot be read as bytes; Node's can, as a browser's can.
    const pick = (name: string) =>
      new NodeFile([readFileSync(media(name))], name, { type: "video/mp4" }) as unknown as Blob;
    await expect(checkVideoFormat(pick("h264-aac.mp4"))).resolves.toBeUndefined();
    const error = await checkVideoFormat(pick("hevc.mp4")).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(VideoFormatError);
    expect(error).toMatchObject({
      message: "This video uses a format other devices can't play — export it as H.264 MP4.",
      detail: "video:hvc1",
    });
  });
});

describe("finding the movie header", () => {
  const moov = moovOf(avcTrak, aacTrak);
  const cases: [label: string, bytes: Uint8Array, verdict: string][] = [
    ["moov after mdat", playable(), "pass"],
    ["moov first", concat(ftyp, moov, box("mdat", zeros(100))), "pass"],
    ["a 64-bit mdat before moov", concat(ftyp, box64("mdat", 16n + 3000n, zeros(3000)), moov), "pass"],
    ["a 64-bit moov", concat(ftyp, box64("moov", BigInt(moov.length + 8), moov.subarray(8))), "pass"],
    ["a moov of size 0 running to the end", concat(ftyp, boxSized(0, "moov", moov.subarray(8))), "pass"],
    [
      "an mdat of size 0 hiding what follows",
      concat(ftyp, boxSized(0, "mdat", zeros(50)), moov),
      "unreadable",
    ],
    ["no moov", concat(ftyp, box("mdat", zeros(100))), "unreadable"],
    ["an empty file", zeros(0), "unreadable"],
    ["five bytes", Uint8Array.of(0, 0, 0, 8, 0x66), "unreadable"],
    ["a box of size 4", concat(boxSized(4, "free"), moov), "unreadable"],
    ["a 64-bit size below its header", concat(box64("free", 8n), moov), "unreadable"],
    ["a 64-bit size cut off", concat(ftyp, u32(1), latin("mdat"), zeros(4)), "unreadable"],
    ["a 64-bit size beyond any file", concat(ftyp, box64("mdat", 2n ** 63n), moov), "unreadable"],
    ["a moov cut short", concat(ftyp, moov.subarray(0, moov.length - 10)), "unreadable"],
    ["an mdat cut short", concat(ftyp, boxSized(10_000, "mdat", zeros(10))), "unreadable"],
  ];
  it.each(cases)("%s", async (_, bytes, verdict) => {
    expect(await verdictOf(bytes)).toBe(verdict);
  });

  it("refuses a header over 64 MiB without reading it", async () => {
    const size = MOOV_LIMIT + 1000;
    const file = watched(concat(ftyp, boxSized(MOOV_LIMIT + 9, "moov")), ftyp.length + size);
    expect(await findMoov(file.source)).toBeNull();
    expect(file.bytesRead()).toBeLessThan(64);
    // At the limit it is read.
    const atLimit = watched(concat(ftyp, boxSized(MOOV_LIMIT, "moov")), ftyp.length + MOOV_LIMIT);
    expect(await findMoov(atLimit.source)).toHaveLength(MOOV_LIMIT - 8);
  });

  it("gives up after 10,000 boxes", async () => {
    const padded = (n: number) => concat(...Array.from({ length: n }, () => box("free")), moov);
    expect(await verdictOf(padded(MAX_TOP_BOXES - 1))).toBe("pass");
    const file = watched(padded(MAX_TOP_BOXES));
    expect(await findMoov(file.source)).toBeNull();
    expect(file.reads).toHaveLength(MAX_TOP_BOXES);
  });
});

describe("reading the tracks", () => {
  const track = (kind: VideoTrack["kind"], fourcc: string, objectType: number | null = null) => ({
    kind,
    fourcc,
    objectType,
  });
  const tracksOf = (...traks: Uint8Array[]) => readTracks(moovOf(...traks).subarray(8));
  const mp4a = (...extra: Uint8Array[]) => trak("soun", sampleEntry("mp4a", ...extra));

  const cases: [label: string, traks: Uint8Array[], tracks: VideoTrack[]][] = [
    ["video and AAC", [avcTrak, aacTrak], [track("video", "avc1"), track("audio", "mp4a", 64)]],
    ["a subtitle track", [trak("text", sampleEntry("tx3g"))], [track("other", "tx3g")]],
    ["a track without sample descriptions", [trak("vide", null)], []],
    ["a track with an empty description list", [trak("vide", box("nope").subarray(0, 4))], []],
    ["all three optional descriptor fields", [mp4a(esds(103, 0xe0))], [track("audio", "mp4a", 103)]],
    ["four-byte descriptor lengths", [mp4a(esds(102, 0, true))], [track("audio", "mp4a", 102)]],
    ["no esds", [mp4a()], [track("audio", "mp4a")]],
    ["an esds too small to count", [mp4a(boxSized(11, "esds", zeros(3)))], [track("audio", "mp4a")]],
    [
      "an esds past its entry",
      [mp4a(boxSized(400, "esds", zeros(4), Uint8Array.of(3, 5)))],
      [track("audio", "mp4a")],
    ],
    [
      "an esds with the wrong tag",
      [mp4a(box("esds", zeros(4), Uint8Array.of(5, 3, 0, 0, 0)))],
      [track("audio", "mp4a")],
    ],
    [
      "an esds cut inside its descriptor",
      [mp4a(box("esds", zeros(4), Uint8Array.of(3, 0x80, 0x80)))],
      [track("audio", "mp4a")],
    ],
  ];
  it.each(cases)("%s", (_, traks, tracks) => {
    expect(tracksOf(...traks)).toEqual(tracks);
  });

  it("stops at a child that runs past its parent, keeping what came before", () => {
    const broken = concat(u32(5000), latin("trak"), zeros(20));
    expect(readTracks(concat(avcTrak, broken, aacTrak))).toEqual([track("video", "avc1")]);
  });

  it("takes a hdlr body shorter than 12 bytes as another kind of track", () => {
    const short = box(
      "trak",
      box(
        "mdia",
        box("hdlr", zeros(8), latin("vi")),
        box("minf", box("stbl", box("stsd", zeros(8), sampleEntry("avc1")))),
      ),
    );
    expect(readTracks(short)).toEqual([track("other", "avc1")]);
  });
});

describe("videoVerdict", () => {
  const v = (fourcc: string) => ({ kind: "video" as const, fourcc, objectType: null });
  const a = (fourcc: string, objectType: number | null = null) => ({
    kind: "audio" as const,
    fourcc,
    objectType,
  });
  const cases: [label: string, tracks: VideoTrack[] | null, verdict: string][] = [
    ["unreadable", null, "unreadable"],
    ["no tracks", [], "no-video"],
    ["audio only", [a("mp4a", 64)], "no-video"],
    ["H.264", [v("avc1")], "pass"],
    ["H.264 in band", [v("avc3"), a("mp4a", 64)], "pass"],
    ["HEVC beside H.264", [v("avc1"), v("hvc1")], "video:avc1,hvc1"],
    ["HEVC with Opus", [v("hev1"), a("Opus")], "video:hev1"],
    ["Opus", [v("avc1"), a("Opus")], "audio:Opus"],
    ["MP3 in mp4a", [v("avc1"), a("mp4a", 107)], "audio:mp4a"],
    ["one bad audio among good", [v("avc1"), a("mp4a", 64), a("ac-3")], "audio:mp4a,ac-3"],
    ["AAC of an unknown object type", [v("avc1"), a("mp4a")], "pass"],
    ...[64, 102, 103, 104].map((t): [string, VideoTrack[], string] => [
      `object type ${t}`,
      [v("avc1"), a("mp4a", t)],
      "pass",
    ]),
  ];
  it.each(cases)("%s", (_, tracks, verdict) => {
    expect(videoVerdict(tracks)).toBe(verdict);
  });
});

describe("hostile files", () => {
  const verdicts = /^(pass|no-video|unreadable|video:.*|audio:.*)$/;

  /** Checks one file: the walk ends, stays inside it, and reads little besides the header. */
  async function walk(bytes: Uint8Array, size = bytes.length) {
    const file = watched(bytes, size);
    const moov = await findMoov(file.source);
    expect(file.reads.length).toBeLessThanOrEqual(MAX_TOP_BOXES + 1);
    expect(file.bytesRead()).toBeLessThanOrEqual(16 * MAX_TOP_BOXES + (moov?.length ?? 0));
    const verdict = videoVerdict(moov ? readTracks(moov) : null);
    expect(verdict).toMatch(verdicts);
  }

  it("answers a verdict for random bytes", async () => {
    await fc.assert(
      fc.asyncProperty(fc.uint8Array({ maxLength: 600 }), (bytes) => walk(bytes)),
      {
        numRuns: 400,
      },
    );
  });

  it("answers a verdict for damaged MP4 files", async () => {
    const base = playable();
    const mutation = fc.oneof(
      fc
        .record({ at: fc.nat(base.length - 1), value: fc.integer({ min: 0, max: 255 }) })
        .map(({ at, value }) => (b: Uint8Array) => {
          const out = b.slice();
          out[at % out.length] = value;
          return out;
        }),
      // A size field set to a boundary value somewhere.
      fc
        .record({ at: fc.nat(base.length - 4), size: fc.constantFrom(0, 1, 7, 8, 9, 16, 0xffffffff) })
        .map(({ at, size }) => (b: Uint8Array) => {
          const out = b.slice();
          if (out.length >= 4) out.set(u32(size), Math.min(at, out.length - 4));
          return out;
        }),
      fc.nat(base.length).map((n) => (b: Uint8Array) => b.subarray(0, Math.min(n, b.length))),
      fc.record({ at: fc.nat(base.length), junk: fc.uint8Array({ maxLength: 40 }) }).map(
        ({ at, junk }) =>
          (b: Uint8Array) =>
            concat(b.subarray(0, at), junk, b.subarray(at)),
      ),
    );
    await fc.assert(
      fc.asyncProperty(
        fc.array(mutation, { minLength: 1, maxLength: 6 }),
        fc.nat(1 << 20),
        async (steps, extra) => {
          const bytes = steps.reduce((b, step) => (b.length > 0 ? step(b) : b), base);
          // Sometimes the file is longer than the bytes held: a stated size may then fit.
          await walk(bytes, bytes.length + (extra % 3 === 0 ? extra : 0));
        },
      ),
      { numRuns: 600 },
    );
  });
});
