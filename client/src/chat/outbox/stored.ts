// The outbox as kept in the key-value store between runs: what has not gone yet, files included.
// Errors, progress and preview addresses stay in memory.
import { ReplySnapshot } from "../model/records";
import type { OutboxEntry } from "./entries";

export type StoredRecord =
  | {
      id: string;
      groupId: number;
      kind: "text";
      content: string;
      status: string;
      replyTo: ReplySnapshot | null;
    }
  | {
      id: string;
      groupId: number;
      kind: "image" | "video";
      file: Blob;
      caption: string;
      status: string;
      replyTo: ReplySnapshot | null;
    }
  | {
      id: string;
      groupId: number;
      kind: "audio";
      file: Blob;
      durationMs: number;
      waveform: number[];
      status: string;
      replyTo: ReplySnapshot | null;
    };

export function toStored(entries: readonly OutboxEntry[]): StoredRecord[] {
  return entries.map((e): StoredRecord => {
    const common = { id: e.id, groupId: e.groupId, status: e.status, replyTo: e.replyTo };
    switch (e.kind) {
      case "text":
        return { ...common, kind: "text", content: e.content };
      case "audio":
        return { ...common, kind: "audio", file: e.file, durationMs: e.durationMs, waveform: e.waveform };
      default:
        return { ...common, kind: e.kind, file: e.file, caption: e.caption };
    }
  });
}

// A member cannot queue this many by hand; more is not ours and is not read.
export const maxStoredRecords = 1_000;
const maxWaveform = 10_000;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Blobs from another realm (the store's clone) fail instanceof, so the shape decides. */
function isBlob(v: unknown): v is Blob {
  if (typeof v !== "object" || v === null) return false;
  const b = v as Partial<Blob>;
  return typeof b.size === "number" && typeof b.type === "string" && typeof b.slice === "function";
}

function readReply(v: unknown): ReplySnapshot | null {
  if (v === undefined || v === null) return null;
  const read = ReplySnapshot.safeParse(v);
  return read.success ? read.data : null;
}

function readWaveform(v: unknown): number[] {
  if (!Array.isArray(v)) return [];
  return v.slice(0, maxWaveform).filter((n): n is number => typeof n === "number" && Number.isFinite(n));
}

function readRecord(v: unknown): StoredRecord | null {
  if (!isObject(v)) return null;
  const { id, groupId, kind } = v;
  if (typeof id !== "string" || id === "" || id.length > 100) return null;
  if (typeof groupId !== "number" || !Number.isSafeInteger(groupId) || groupId <= 0) return null;
  const status = typeof v.status === "string" ? v.status : "error";
  const replyTo = readReply(v.replyTo);
  if (kind === "text") {
    if (typeof v.content !== "string" || v.content.trim() === "") return null;
    return { id, groupId, kind, content: v.content, status, replyTo };
  }
  if (kind !== "image" && kind !== "video" && kind !== "audio") return null;
  if (!isBlob(v.file)) return null;
  if (kind === "audio") {
    const duration = v.durationMs;
    const durationMs =
      typeof duration === "number" && Number.isFinite(duration) && duration > 0 ? Math.round(duration) : 0;
    return {
      id,
      groupId,
      kind,
      file: v.file,
      durationMs,
      waveform: readWaveform(v.waveform),
      status,
      replyTo,
    };
  }
  const caption = typeof v.caption === "string" ? v.caption : "";
  return { id, groupId, kind, file: v.file, caption, status, replyTo };
}

/** Whatever the store hands back: records that make sense, in order, each id once. */
export function readStored(value: unknown): StoredRecord[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const records: StoredRecord[] = [];
  for (const item of value.slice(0, maxStoredRecords)) {
    let record: StoredRecord | null;
    try {
      record = readRecord(item);
    } catch {
      record = null;
    }
    if (!record || seen.has(record.id)) continue;
    seen.add(record.id);
    records.push(record);
  }
  return records;
}
