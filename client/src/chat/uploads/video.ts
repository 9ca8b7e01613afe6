// Which videos chat takes, and the two checks a video passes before upload: its MP4 boxes name
// codecs other members' devices play, and the web view itself can play it (duration, size, poster).
// Files are outside input: the box walk reads headers and the `moov` box only, bounds every read
// by the file and the box around it, and answers "unreadable" for damage instead of throwing.

export const VIDEO_TYPES = ["video/mp4", "video/quicktime"] as const;
export const VIDEO_EXTENSIONS = ["mp4", "mov", "m4v"] as const;
/** 100 MB: larger videos are refused before anything is read. */
export const VIDEO_SIZE_LIMIT = 104_857_600;
/** What the chat's file chooser offers. */
export const CHAT_FILE_ACCEPT = "image/*,video/mp4,video/quicktime,.mp4,.mov,.m4v";
/** The movie header is read whole, so a larger one is refused. */
export const MOOV_LIMIT = 67_108_864;
/** Top-level boxes examined before giving up on finding `moov`. */
export const MAX_TOP_BOXES = 10_000;
export const PROBE_TIMEOUT_MS = 20_000;
export const POSTER_MAX_SIDE = 1280;
export const POSTER_QUALITY = 0.82;

export const videoFormatText = "This video uses a format other devices can't play — export it as H.264 MP4.";
export const videoUnplayableText = "This video can't be played here. Send an MP4 or MOV (H.264).";

/** The text after the last full stop of a name, in lower case; "" when there is none. */
export function nameExtension(name: string | undefined): string {
  const at = name?.lastIndexOf(".") ?? -1;
  return name && at >= 0 ? name.slice(at + 1).toLowerCase() : "";
}

export function isAcceptedVideo(file: { type: string; name?: string }): boolean {
  const type = file.type;
  if (type !== "" && !type.startsWith("video/")) return false;
  return (
    (VIDEO_TYPES as readonly string[]).includes(type) ||
    (VIDEO_EXTENSIONS as readonly string[]).includes(nameExtension(file.name))
  );
}

export function isOverVideoLimit(file: { size: number }): boolean {
  return file.size > VIDEO_SIZE_LIMIT;
}

// ---- boxes ----

/** Random access to a file's bytes; reads never start or end outside [0, size]. */
export interface ByteSource {
  readonly size: number;
  read(offset: number, length: number): Promise<Uint8Array>;
}

export function blobSource(blob: Blob): ByteSource {
  return {
    size: blob.size,
    read: async (offset, length) => new Uint8Array(await blob.slice(offset, offset + length).arrayBuffer()),
  };
}

const u32 = (b: Uint8Array, at: number) =>
  ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
// Exact up to 2^53; anything larger is past every file anyway.
const u64 = (b: Uint8Array, at: number) => u32(b, at) * 2 ** 32 + u32(b, at + 4);
const fourcc = (b: Uint8Array, at: number) => String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]);

/**
 * The body of the file's top-level `moov` box, or null when it cannot be found or read. Reads
 * 16 bytes per box header and then the `moov` box alone.
 */
export async function findMoov(source: ByteSource): Promise<Uint8Array | null> {
  const end = source.size;
  let offset = 0;
  for (let examined = 0; examined < MAX_TOP_BOXES && offset < end; examined++) {
    const header = await source.read(offset, Math.min(16, end - offset));
    if (header.length < 8) return null;
    const small = u32(header, 0);
    let size: number;
    let headerSize = 8;
    if (small === 1) {
      if (header.length < 16) return null;
      size = u64(header, 8);
      headerSize = 16;
    } else if (small === 0) {
      size = end - offset;
    } else {
      size = small;
    }
    if (size < headerSize) return null;
    if (fourcc(header, 4) === "moov") {
      if (size > MOOV_LIMIT || offset + size > end) return null;
      const body = await source.read(offset + headerSize, size - headerSize);
      return body.length === size - headerSize ? body : null;
    }
    offset += size;
  }
  return null;
}

interface Box {
  type: string;
  start: number;
  end: number;
}

/** Child boxes of [start, end) in an in-memory buffer; stops at the first box that does not fit. */
function* childBoxes(b: Uint8Array, start: number, end: number): Generator<Box> {
  let at = start;
  while (end - at >= 8) {
    const small = u32(b, at);
    let size: number;
    let headerSize = 8;
    if (small === 1) {
      if (end - at < 16) return;
      size = u64(b, at + 8);
      headerSize = 16;
    } else if (small === 0) {
      size = end - at;
    } else {
      size = small;
    }
    if (size < headerSize || size > end - at) return;
    yield { type: fourcc(b, at + 4), start: at + headerSize, end: at + size };
    at += size;
  }
}

function child(b: Uint8Array, parent: Box | undefined, type: string): Box | undefined {
  if (!parent) return undefined;
  for (const box of childBoxes(b, parent.start, parent.end)) if (box.type === type) return box;
  return undefined;
}

export interface VideoTrack {
  kind: "video" | "audio" | "other";
  /** The sample entry's type: "avc1", "hvc1", "mp4a", "Opus", … */
  fourcc: string;
  /** The MPEG-4 object type of an "mp4a" entry; null when not known. */
  objectType: number | null;
}

/** A descriptor length: one to four bytes of seven bits, the high bit saying another follows. */
function descriptorLength(b: Uint8Array, at: number, end: number): { length: number; next: number } | null {
  let length = 0;
  for (let i = 0; i < 4; i++) {
    if (at >= end) return null;
    const byte = b[at++];
    length = (length << 7) | (byte & 0x7f);
    if ((byte & 0x80) === 0) return { length, next: at };
  }
  return { length, next: at };
}

/** The object type in an `esds` box body [start, end), or null when anything is unexpected. */
function esdsObjectType(b: Uint8Array, start: number, end: number): number | null {
  let at = start + 4;
  if (at >= end || b[at++] !== 3) return null;
  const es = descriptorLength(b, at, end);
  if (!es) return null;
  at = es.next + 2;
  if (at >= end) return null;
  const flags = b[at++];
  if (flags & 0x80) at += 2;
  if (flags & 0x40) {
    if (at >= end) return null;
    at += 1 + b[at];
  }
  if (flags & 0x20) at += 2;
  if (at >= end || b[at++] !== 4) return null;
  const config = descriptorLength(b, at, end);
  if (!config || config.next >= end) return null;
  return b[config.next];
}

function mp4aObjectType(b: Uint8Array, entry: Box): number | null {
  for (let at = entry.start + 4; at + 4 <= entry.end; at++) {
    if (b[at] !== 0x65 || b[at + 1] !== 0x73 || b[at + 2] !== 0x64 || b[at + 3] !== 0x73) continue; // "esds"
    const boxStart = at - 4;
    const size = u32(b, boxStart);
    if (size >= 12 && boxStart + size <= entry.end) return esdsObjectType(b, at + 4, boxStart + size);
  }
  return null;
}

/** The tracks described by a `moov` body. */
export function readTracks(moov: Uint8Array): VideoTrack[] {
  const tracks: VideoTrack[] = [];
  for (const trak of childBoxes(moov, 0, moov.length)) {
    if (trak.type !== "trak") continue;
    const mdia = child(moov, trak, "mdia");
    const hdlr = child(moov, mdia, "hdlr");
    const stsd = child(moov, child(moov, child(moov, mdia, "minf"), "stbl"), "stsd");
    if (!hdlr || !stsd) continue;
    const handler = hdlr.end - hdlr.start >= 12 ? fourcc(moov, hdlr.start + 8) : "";
    const entry = childBoxes(moov, stsd.start + 8, stsd.end).next().value;
    if (!entry) continue;
    const kind = handler === "vide" ? "video" : handler === "soun" ? "audio" : "other";
    tracks.push({
      kind,
      fourcc: entry.type,
      objectType: entry.type === "mp4a" ? mp4aObjectType(moov, entry) : null,
    });
  }
  return tracks;
}

export type VideoVerdict = "pass" | "no-video" | "unreadable" | `video:${string}` | `audio:${string}`;

const AAC_OBJECT_TYPES = [64, 102, 103, 104];

/** Whether other members' devices can play these tracks; null tracks mean the header was unreadable. */
export function videoVerdict(tracks: readonly VideoTrack[] | null): VideoVerdict {
  if (tracks === null) return "unreadable";
  const video = tracks.filter((t) => t.kind === "video");
  const audio = tracks.filter((t) => t.kind === "audio");
  if (video.length === 0) return "no-video";
  if (video.some((t) => t.fourcc !== "avc1" && t.fourcc !== "avc3")) {
    return `video:${video.map((t) => t.fourcc).join(",")}`;
  }
  const badAudio = (t: VideoTrack) =>
    t.fourcc !== "mp4a" || (t.objectType !== null && !AAC_OBJECT_TYPES.includes(t.objectType));
  if (audio.some(badAudio)) return `audio:${audio.map((t) => t.fourcc).join(",")}`;
  return "pass";
}

/** The verdict for a file, reading only box headers and the movie header. */
export async function videoVerdictOf(source: ByteSource): Promise<VideoVerdict> {
  const moov = await findMoov(source);
  return videoVerdict(moov ? readTracks(moov) : null);
}

export class VideoFormatError extends Error {
  override readonly name = "VideoFormatError";
  readonly detail: VideoVerdict;

  constructor(detail: VideoVerdict) {
    super(videoFormatText);
    this.detail = detail;
  }
}

/** Raises VideoFormatError unless the container passes. */
export async function checkVideoFormat(file: Blob): Promise<void> {
  const verdict = await videoVerdictOf(blobSource(file));
  if (verdict !== "pass") throw new VideoFormatError(verdict);
}

// ---- playback probe ----

export interface VideoProbe {
  durationMs: number;
  width: number;
  height: number;
  poster: Blob | null;
}

export class VideoPlaybackError extends Error {
  override readonly name = "VideoPlaybackError";
  constructor() {
    super(videoUnplayableText);
  }
}

/** The part of a video element the probe uses. */
export interface ProbePlayer extends EventTarget {
  src: string;
  muted: boolean;
  playsInline: boolean;
  preload: string;
  currentTime: number;
  readonly duration: number;
  readonly videoWidth: number;
  readonly videoHeight: number;
  removeAttribute(name: string): void;
  load(): void;
}

export interface ProbeDeps {
  createPlayer(): ProbePlayer;
  createObjectURL(file: Blob): string;
  revokeObjectURL(url: string): void;
  /** The player's current frame at that size as a JPEG; null when it cannot be drawn. */
  drawPoster(player: ProbePlayer, width: number, height: number, quality: number): Promise<Blob | null>;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** Both sides scaled so the longer is at most `max` (never enlarged), each rounded. */
export function fitWithin(width: number, height: number, max: number): { width: number; height: number } {
  const scale = Math.min(1, max / Math.max(width, height));
  return { width: Math.round(width * scale), height: Math.round(height * scale) };
}

function browserProbeDeps(): ProbeDeps {
  return {
    createPlayer: () => document.createElement("video"),
    createObjectURL: (file) => URL.createObjectURL(file),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
    drawPoster: (player, width, height, quality) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d");
      if (!context) return Promise.resolve(null);
      context.drawImage(player as HTMLVideoElement, 0, 0, width, height);
      return new Promise((resolve) => canvas.toBlob((blob) => resolve(blob), "image/jpeg", quality));
    },
    setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}

/** Plays the file's start in a hidden player: its duration, size and a poster frame. */
export function probeVideo(file: Blob, deps: ProbeDeps = browserProbeDeps()): Promise<VideoProbe> {
  return new Promise((resolve, reject) => {
    const player = deps.createPlayer();
    const url = deps.createObjectURL(file);
    let done = false;
    const listeners: [string, () => void][] = [];
    const on = (type: string, run: () => void) => {
      listeners.push([type, run]);
      player.addEventListener(type, run);
    };
    const finish = (result: VideoProbe | null) => {
      if (done) return;
      done = true;
      deps.clearTimeout(timer);
      for (const [type, run] of listeners) player.removeEventListener(type, run);
      player.removeAttribute("src");
      try {
        player.load();
      } catch {
        // Emptying is best effort; the address below is what holds the file.
      }
      deps.revokeObjectURL(url);
      if (result) resolve(result);
      else reject(new VideoPlaybackError());
    };
    const timer = deps.setTimeout(() => finish(null), PROBE_TIMEOUT_MS);

    on("error", () => finish(null));
    on("loadedmetadata", () => {
      if (!player.videoWidth || !player.videoHeight) return finish(null);
      const duration = player.duration;
      player.currentTime = Number.isFinite(duration) ? Math.min(0.5, duration / 2) : 0;
    });
    let seeked = false;
    on("seeked", () => {
      if (done || seeked) return;
      seeked = true;
      const width = player.videoWidth;
      const height = player.videoHeight;
      const durationMs = Number.isFinite(player.duration) ? Math.round(player.duration * 1000) : 0;
      const size = fitWithin(width, height, POSTER_MAX_SIDE);
      let drawn: Promise<Blob | null>;
      try {
        drawn = deps.drawPoster(player, size.width, size.height, POSTER_QUALITY);
      } catch {
        drawn = Promise.resolve(null);
      }
      drawn.then(
        (poster) => finish({ durationMs, width, height, poster }),
        () => finish({ durationMs, width, height, poster: null }),
      );
    });

    player.muted = true;
    player.playsInline = true;
    player.preload = "auto";
    player.src = url;
    player.load();
  });
}
