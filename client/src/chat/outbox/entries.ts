// What the outbox holds: one entry per message on its way out, with the texts the member sees.
import type { ReplySnapshot } from "../model/records";
import { isPicture } from "../uploads/pictures";
import { isAcceptedVideo, isOverVideoLimit } from "../uploads/video";

export type TextStatus = "sending" | "error";
export type MediaStatus = "queued" | "uploading" | "sending" | "error";

interface EntryBase {
  id: string;
  groupId: number;
  replyTo: ReplySnapshot | null;
  /** Shown when the entry failed; null otherwise. */
  error: string | null;
}

export interface TextEntry extends EntryBase {
  kind: "text";
  /** The encoded text, mention tokens included. */
  content: string;
  status: TextStatus;
}

export interface PictureOrVideoEntry extends EntryBase {
  kind: "image" | "video";
  file: Blob;
  previewUrl: string;
  caption: string;
  status: MediaStatus;
  /** Upload progress 0..1, or null when not known. */
  progress: number | null;
}

export interface VoiceEntry extends EntryBase {
  kind: "audio";
  file: Blob;
  previewUrl: string;
  durationMs: number;
  waveform: number[];
  status: MediaStatus;
  progress: number | null;
}

export type MediaEntry = PictureOrVideoEntry | VoiceEntry;
export type OutboxEntry = TextEntry | MediaEntry;

/** A recording ready to go out as a voice note. */
export interface Recording {
  file: Blob;
  durationMs: number;
  waveform: number[];
}

export const closedBeforeSentText = "Not sent — Quillmere closed before it went. Retry to send it.";

export class SendsPausedError extends Error {
  override readonly name = "SendsPausedError";
  constructor() {
    super("Quillmere is restarting to update — your message is saved as a draft.");
  }
}

/** Busy while anything has not failed: failed entries wait for the member, not for the program. */
export function outboxBusyIn(entries: readonly OutboxEntry[]): boolean {
  return entries.some((e) => e.status !== "error");
}

export type FileVerdict = { take: "image" | "video" } | { take: null; tell: string | null };

/** The name a toast calls a file by. */
export function fileName(file: Blob): string {
  const name = (file as Partial<File>).name;
  return typeof name === "string" && name !== "" ? name : "file";
}

/** Whether a picked or dropped file goes out as a picture, as a video, with a word why not, or silently not. */
export function judgeFile(file: Blob): FileVerdict {
  if (isPicture(file)) return { take: "image" };
  if (isAcceptedVideo(file as Blob & { name?: string })) {
    if (isOverVideoLimit(file))
      return { take: null, tell: `${fileName(file)} is over 100 MB — trim or compress it first.` };
    return { take: "video" };
  }
  if (file.type.startsWith("video/"))
    return { take: null, tell: `${fileName(file)}: videos need to be MP4 or MOV (H.264).` };
  return { take: null, tell: null };
}
