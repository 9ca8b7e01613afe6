// Every chat message the member sends: shown at once, sent or uploaded, kept until it has gone
// (on the computer too, so a restart does not lose it), and failed entries kept for a retry.
import { errorText } from "../../foundation/api/errors";
import { kvKeys } from "../../foundation/session/keys";
import type { LocalKv } from "../../foundation/session/localKv";
import { type SessionStore, sessionOwner } from "../../foundation/session/sessionStore";
import type { SendBody } from "../api/requests";
import type { ChatGroup, ChatMessage, ReplySnapshot } from "../model/records";
import type { Timers } from "../timers";
import {
  closedBeforeSentText,
  fileName,
  judgeFile,
  type MediaEntry,
  type OutboxEntry,
  outboxBusyIn,
  type Recording,
  SendsPausedError,
  type TextEntry,
} from "./entries";
import { buildBody, type MediaDeps } from "./media";
import { readStored, type StoredRecord, toStored } from "./stored";

export const storeDelayMs = 300;

export interface OutboxDeps {
  session: Pick<SessionStore, "get" | "subscribe">;
  kv: Pick<LocalKv, "get" | "set" | "del">;
  send: (groupId: number, body: SendBody) => Promise<ChatMessage>;
  timeline: {
    insertMessage: (groupId: number, message: ChatMessage) => unknown;
    updateGroup: (groupId: number, change: (group: ChatGroup) => ChatGroup) => void;
  };
  media: MediaDeps;
  toast: { info: (message: string) => unknown; error: (message: string) => unknown };
  /** Told whenever the outbox turns busy or idle. */
  setBusy: (busy: boolean) => void;
  previews: { create: (file: Blob) => string; release: (url: string) => void };
  timers: Timers;
  newId: () => string;
}

export interface Outbox {
  sendText(groupId: number, content: string, replyTo?: ReplySnapshot | null): void;
  enqueueFiles(
    groupId: number,
    files: readonly Blob[],
    caption?: string,
    replyTo?: ReplySnapshot | null,
  ): number;
  enqueueVoice(groupId: number, recording: Recording, replyTo?: ReplySnapshot | null): void;
  retry(id: string): void;
  remove(id: string): void;
  freeze(paused: boolean): void;
  busy(): boolean;
  /** Every entry, oldest first; the same list until something changes. */
  entries(): readonly OutboxEntry[];
  forGroup(groupId: number): readonly OutboxEntry[];
  subscribe(listener: () => void): () => void;
}

const none: readonly OutboxEntry[] = Object.freeze([]);

function sameOwner(a: string | null, b: string | null): boolean {
  return (a?.toLowerCase() ?? null) === (b?.toLowerCase() ?? null);
}

export function createOutbox(deps: OutboxDeps): Outbox {
  let list: readonly OutboxEntry[] = none;
  let byGroup = new Map<number, readonly OutboxEntry[]>();
  const listeners = new Set<() => void>();
  let paused = false;
  let busySent = false;

  // The member whose outbox this is; every change of member starts a new generation, and work
  // begun in an older one leaves the outbox alone.
  let owner: string | null = null;
  let generation = 0;
  let cancel = new AbortController();
  const running = new Set<number>();
  // New entries wait here until they are on the computer; nothing of theirs goes out before.
  const unstored = new Set<string>();

  let readBack: Promise<void> = Promise.resolve();
  let readBackDone = false;
  let storeTimer: unknown = null;

  // ---- the list and who hears of it

  function reindex(): void {
    const next = new Map<number, OutboxEntry[]>();
    for (const e of list) {
      const group = next.get(e.groupId);
      if (group) group.push(e);
      else next.set(e.groupId, [e]);
    }
    // A group whose entries did not change keeps its list, so its readers do not redraw.
    const kept = new Map<number, readonly OutboxEntry[]>();
    for (const [groupId, entries] of next) {
      const before = byGroup.get(groupId);
      const same = before && before.length === entries.length && before.every((e, i) => e === entries[i]);
      kept.set(groupId, same ? before : entries);
    }
    byGroup = kept;
  }

  function changed(store = true): void {
    reindex();
    const busy = outboxBusyIn(list);
    if (busy !== busySent) {
      busySent = busy;
      deps.setBusy(busy);
    }
    if (store) scheduleStore();
    for (const listener of [...listeners]) listener();
  }

  const find = (id: string) => list.find((e) => e.id === id);

  function update(id: string, change: Partial<OutboxEntry>): void {
    let hit = false;
    list = list.map((e) => {
      if (e.id !== id) return e;
      hit = true;
      return { ...e, ...change } as OutboxEntry;
    });
    if (hit) changed();
  }

  function drop(id: string): void {
    const entry = find(id);
    if (!entry) return;
    if (entry.kind !== "text") deps.previews.release(entry.previewUrl);
    unstored.delete(id);
    list = list.filter((e) => e !== entry);
    changed();
  }

  function add(entries: OutboxEntry[]): void {
    for (const e of entries) unstored.add(e.id);
    list = [...list, ...entries];
    changed();
  }

  // ---- on the computer

  const key = () => (owner !== null ? kvKeys.outbox(owner) : null);

  function write(): Promise<void> {
    const k = key();
    if (k === null) return Promise.resolve();
    const written = list;
    const done = written.length === 0 ? deps.kv.del(k) : deps.kv.set(k, toStored(written));
    return done.then(() => {
      // Only what this write held is on disk; later entries wait for their own.
      for (const e of written) unstored.delete(e.id);
    });
  }

  function cancelStore(): void {
    if (storeTimer !== null) deps.timers.clearTimeout(storeTimer);
    storeTimer = null;
  }

  function scheduleStore(): void {
    if (owner === null || !readBackDone) return;
    cancelStore();
    const started = generation;
    storeTimer = deps.timers.setTimeout(() => {
      storeTimer = null;
      if (started === generation) void write();
    }, storeDelayMs);
  }

  /**
   * Writes the outbox now, after any read-back of the member's stored one (which a write before
   * it would overwrite). Answers whether the current generation still stands.
   */
  async function storeNow(): Promise<boolean> {
    const started = generation;
    if (owner === null) return true;
    if (!readBackDone) await readBack;
    if (started !== generation) return false;
    cancelStore();
    await write();
    return started === generation;
  }

  function fromStored(record: StoredRecord): OutboxEntry {
    const common = {
      id: record.id,
      groupId: record.groupId,
      replyTo: record.replyTo,
      error: closedBeforeSentText,
    };
    switch (record.kind) {
      case "text":
        return { ...common, kind: "text", content: record.content, status: "error" };
      case "audio":
        return {
          ...common,
          kind: "audio",
          file: record.file,
          previewUrl: deps.previews.create(record.file),
          durationMs: record.durationMs,
          waveform: record.waveform,
          status: "error",
          progress: null,
        };
      default:
        return {
          ...common,
          kind: record.kind,
          file: record.file,
          previewUrl: deps.previews.create(record.file),
          caption: record.caption,
          status: "error",
          progress: null,
        };
    }
  }

  function startReadBack(member: string): void {
    const started = generation;
    readBackDone = false;
    readBack = (async () => {
      const stored = await deps.kv.get(kvKeys.outbox(member)).catch(() => undefined);
      if (started !== generation) return;
      readBackDone = true;
      const held = new Set(list.map((e) => e.id));
      // Nothing is resent by itself: the member retries or removes each.
      const back = readStored(stored)
        .filter((r) => !held.has(r.id))
        .map(fromStored);
      if (back.length === 0) {
        scheduleStore();
        return;
      }
      list = [...back, ...list];
      changed();
    })();
  }

  // ---- sending

  function delivered(groupId: number, message: ChatMessage, id: string): void {
    deps.timeline.insertMessage(groupId, message);
    deps.timeline.updateGroup(groupId, (group) => ({ ...group, latest_message: message }));
    drop(id);
    // A sent entry left on disk would come back after a crash, and a retry would post it twice.
    void storeNow();
  }

  async function sendTextEntry(entry: TextEntry): Promise<void> {
    const started = generation;
    const body: SendBody = {
      type: "text",
      content: entry.content,
      ...(entry.replyTo ? { reply_to_id: entry.replyTo.id } : {}),
    };
    try {
      const message = await deps.send(entry.groupId, body);
      if (started !== generation) return;
      delivered(entry.groupId, message, entry.id);
    } catch (error) {
      if (started !== generation) return;
      update(entry.id, { status: "error", error: errorText(error) });
    }
  }

  /** Uploads and sends the group's media one at a time, in the order they were added. */
  async function runLoop(groupId: number): Promise<void> {
    if (running.has(groupId)) return;
    running.add(groupId);
    const started = generation;
    const signal = cancel.signal;
    const current = () => started === generation;
    try {
      while (current()) {
        const next = list.find(
          (e): e is MediaEntry => e.groupId === groupId && e.kind !== "text" && e.status === "queued",
        );
        // An entry not yet on the computer starts the loop again once it is.
        if (!next || unstored.has(next.id)) break;
        const id = next.id;
        const wanted = () => current() && find(id) !== undefined;
        update(id, { status: "uploading", error: null, progress: null });
        try {
          const body = await buildBody(deps.media, next, {
            signal,
            wanted,
            onProgress: (fraction) => {
              if (wanted()) update(id, { progress: fraction });
            },
          });
          if (!wanted()) continue;
          update(id, { status: "sending" });
          const message = await deps.send(groupId, body);
          if (!current()) break;
          delivered(groupId, message, id);
        } catch (error) {
          if (!wanted()) continue;
          if (deps.media.isVideoFormatError(error)) {
            drop(id);
            deps.toast.error(`${fileName(next.file)}: ${error.message}`);
          } else {
            update(id, { status: "error", error: errorText(error) });
          }
        }
      }
    } finally {
      if (current()) running.delete(groupId);
    }
  }

  /** Sends new entries once they are on the computer, so one the member saw survives a crash. */
  function launch(entries: OutboxEntry[], go: () => void): void {
    add(entries);
    void storeNow().then((same) => {
      if (!same) return;
      for (const e of entries) unstored.delete(e.id);
      go();
    });
  }

  function refuseWhilePaused(): void {
    if (paused) throw new SendsPausedError();
  }

  // ---- change of member

  function follow(): void {
    const next = sessionOwner(deps.session.get());
    if (sameOwner(next, owner)) return;
    const previous = owner;
    generation++;
    cancel.abort();
    cancel = new AbortController();
    running.clear();
    unstored.clear();
    cancelStore();
    for (const e of list) if (e.kind !== "text") deps.previews.release(e.previewUrl);
    owner = next;
    readBackDone = false;
    list = none;
    changed(false);
    if (previous !== null && next === null) void deps.kv.del(kvKeys.outbox(previous));
    if (next !== null) startReadBack(next);
  }

  deps.session.subscribe(follow);
  follow();

  return {
    sendText(groupId, content, replyTo = null) {
      refuseWhilePaused();
      const entry: TextEntry = {
        id: deps.newId(),
        groupId,
        kind: "text",
        content,
        replyTo,
        status: "sending",
        error: null,
      };
      launch([entry], () => {
        const now = find(entry.id);
        if (now?.kind === "text" && now.status === "sending") void sendTextEntry(now);
      });
    },

    enqueueFiles(groupId, files, caption = "", replyTo = null) {
      refuseWhilePaused();
      const entries: MediaEntry[] = [];
      for (const file of files) {
        const verdict = judgeFile(file);
        if (verdict.take === null) {
          if (verdict.tell !== null) deps.toast.info(verdict.tell);
          continue;
        }
        const first = entries.length === 0;
        entries.push({
          id: deps.newId(),
          groupId,
          kind: verdict.take,
          file,
          previewUrl: deps.previews.create(file),
          caption: first ? caption : "",
          replyTo: first ? replyTo : null,
          status: "queued",
          error: null,
          progress: null,
        });
      }
      if (entries.length > 0) launch(entries, () => void runLoop(groupId));
      return entries.length;
    },

    enqueueVoice(groupId, recording, replyTo = null) {
      refuseWhilePaused();
      launch(
        [
          {
            id: deps.newId(),
            groupId,
            kind: "audio",
            file: recording.file,
            previewUrl: deps.previews.create(recording.file),
            durationMs: recording.durationMs,
            waveform: recording.waveform,
            replyTo,
            status: "queued",
            error: null,
            progress: null,
          },
        ],
        () => void runLoop(groupId),
      );
    },

    retry(id) {
      refuseWhilePaused();
      const entry = find(id);
      if (entry?.status !== "error") return;
      if (entry.kind === "text") {
        update(id, { status: "sending", error: null });
        const now = find(id);
        if (now?.kind === "text") void sendTextEntry(now);
        return;
      }
      update(id, { status: "queued", error: null, progress: null });
      void runLoop(entry.groupId);
    },

    remove: drop,

    freeze(flag) {
      paused = flag;
    },

    busy: () => outboxBusyIn(list),
    entries: () => list,
    forGroup: (groupId) => byGroup.get(groupId) ?? none,
    subscribe(listener) {
      const entry = () => listener();
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
  };
}
