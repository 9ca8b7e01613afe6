// Pictures, videos and voice notes are uploaded first; the message then names the stored files.
import type { SendBody } from "../api/requests";
import type { MediaEntry } from "./entries";

export interface UploadOptions {
  /** Pictures may be scaled down before they go; recordings and videos go as they are. */
  resize: boolean;
  signal: AbortSignal;
  onProgress?: (fraction: number) => void;
}

export interface VideoProbe {
  durationMs: number;
  width: number;
  height: number;
  poster: Blob | null;
}

/** The upload side, given to the outbox so it can be replaced in tests. */
export interface MediaDeps {
  /** Answers the stored file's path. */
  uploadFile(file: Blob, options: UploadOptions): Promise<string>;
  /** The size the picture will have once uploaded, or null when it cannot be decoded. */
  pictureSize(file: Blob): Promise<{ width: number; height: number } | null>;
  /** Rejects with a format error when other devices could not play the video. */
  checkVideoFormat(file: Blob): Promise<void>;
  probeVideo(file: Blob): Promise<VideoProbe>;
  isVideoFormatError(error: unknown): error is Error;
}

/** The entry went while its files were going up: its message is not sent. */
export class EntryGoneError extends Error {
  override readonly name = "EntryGoneError";
  constructor() {
    super("The message was removed.");
  }
}

export interface BodyContext {
  signal: AbortSignal;
  onProgress: (fraction: number) => void;
  /** False once the entry has been removed or the member changed. */
  wanted: () => boolean;
}

function reply(entry: MediaEntry): { reply_to_id?: number } {
  return entry.replyTo ? { reply_to_id: entry.replyTo.id } : {};
}

function caption(text: string): { content?: string } {
  return text !== "" ? { content: text } : {};
}

/** Uploads what the entry needs and answers the message to send. */
export async function buildBody(
  media: MediaDeps,
  entry: MediaEntry,
  context: BodyContext,
): Promise<SendBody> {
  const { signal, onProgress } = context;
  if (entry.kind === "audio") {
    const url = await media.uploadFile(entry.file, { resize: false, signal, onProgress });
    return {
      type: "audio",
      media: { url, duration_ms: entry.durationMs, waveform: entry.waveform },
      ...reply(entry),
    };
  }
  if (entry.kind === "video") {
    await media.checkVideoFormat(entry.file);
    const probe = await media.probeVideo(entry.file);
    const thumbnail = probe.poster ? await media.uploadFile(probe.poster, { resize: false, signal }) : null;
    if (!context.wanted()) throw new EntryGoneError();
    const url = await media.uploadFile(entry.file, { resize: false, signal, onProgress });
    return {
      type: "video",
      ...caption(entry.caption),
      media: {
        url,
        ...(thumbnail !== null ? { thumbnail } : {}),
        duration_ms: probe.durationMs,
        width: probe.width,
        height: probe.height,
      },
      ...reply(entry),
    };
  }
  const size = await media.pictureSize(entry.file);
  const url = await media.uploadFile(entry.file, { resize: true, signal, onProgress });
  return {
    type: "image",
    ...caption(entry.caption),
    media: { url, ...(size ? { width: size.width, height: size.height } : {}) },
    ...reply(entry),
  };
}
