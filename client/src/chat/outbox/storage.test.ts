import fc from "fast-check";
import { afterEach, describe, expect, it, vi } from "vitest";
import { kvKeys } from "../../foundation/session/keys";
import { createLocalKv, type LocalKv } from "../../foundation/session/localKv";
import { message } from "../testing/chatFixtures";
import { closedBeforeSentText } from "./entries";
import { storeDelayMs } from "./outbox";
import { maxStoredRecords, readStored } from "./stored";
import { ana, deferred, file, groupId, testbed } from "./testbed";

afterEach(() => vi.unstubAllGlobals());

const blob = file("a.jpg", "image/jpeg");
const throwing = Object.defineProperty({}, "id", {
  enumerable: true,
  get() {
    throw new Error("boom");
  },
});
const ok = { id: "x", groupId: 4, kind: "text", content: "hi", status: "sending", replyTo: null };

describe("reading the stored outbox", () => {
  const cases: [string, unknown, string[]][] = [
    ["not a list", { 0: ok }, []],
    ["null, text, numbers", [null, "text", 4, ok], ["x"]],
    ["an id that is not text", [{ ...ok, id: 7 }], []],
    ["an empty id", [{ ...ok, id: "" }], []],
    [
      "a group that is not a positive whole number",
      [
        { ...ok, groupId: -1 },
        { ...ok, id: "b", groupId: 1.5 },
        { ...ok, id: "c", groupId: "4" },
      ],
      [],
    ],
    ["an unknown kind", [{ ...ok, kind: "sticker" }], []],
    ["a blank text", [{ ...ok, content: "  " }], []],
    ["a picture without a file", [{ ...ok, kind: "image", file: "a.jpg" }], []],
    ["a voice note with a file-like object", [{ ...ok, kind: "audio", file: { size: 1, type: "x" } }], []],
    ["a repeated id: the first wins", [ok, { ...ok, content: "second" }], ["x"]],
    ["a record whose field throws when read, beside a sound one", [throwing, ok], ["x"]],
  ];
  it.each(cases)("%s", (_name, value, ids) => {
    expect(readStored(value).map((r) => r.id)).toEqual(ids);
  });

  it("takes what can be taken from a stored voice note and picture, leniently", () => {
    const [voice, picture] = readStored([
      {
        id: "v",
        groupId: 4,
        kind: "audio",
        file: blob,
        durationMs: Number.NaN,
        waveform: [0.5, "x", null, Infinity, 1],
        replyTo: { id: "no" },
      },
      { id: "p", groupId: 4, kind: "video", file: blob, caption: 12, replyTo: { id: 3, content: "quoted" } },
    ]);
    expect(voice).toMatchObject({ kind: "audio", durationMs: 0, waveform: [0.5, 1], replyTo: null });
    expect(picture).toMatchObject({ kind: "video", caption: "", replyTo: { id: 3, content: "quoted" } });
  });

  it("reads at most a thousand records", () => {
    const many = Array.from({ length: maxStoredRecords + 5 }, (_, i) => ({ ...ok, id: `r${i}` }));
    expect(readStored(many)).toHaveLength(maxStoredRecords);
  });

  it("never throws on plain values and keeps only sound records", () => {
    const record = fc.record(
      {
        id: fc.oneof(fc.string(), fc.integer(), fc.constant(null)),
        groupId: fc.oneof(fc.integer(), fc.double(), fc.string()),
        kind: fc.oneof(fc.constantFrom("text", "image", "video", "audio"), fc.string()),
        content: fc.oneof(fc.string(), fc.integer()),
        file: fc.oneof(fc.constant(blob), fc.string(), fc.object()),
        caption: fc.anything(),
        durationMs: fc.anything(),
        waveform: fc.anything(),
        status: fc.anything(),
        replyTo: fc.anything(),
      },
      { requiredKeys: [] },
    );
    fc.assert(
      fc.property(fc.oneof(fc.anything(), fc.array(fc.oneof(record, fc.anything()))), (value) => {
        const read = readStored(value);
        const ids = read.map((r) => r.id);
        expect(new Set(ids).size).toBe(ids.length);
        for (const r of read) {
          expect(typeof r.id).toBe("string");
          expect(Number.isSafeInteger(r.groupId) && r.groupId > 0).toBe(true);
          if (r.kind === "text") expect(r.content.trim()).not.toBe("");
          else expect(r.file).toBe(blob);
          if (r.kind === "audio") expect(r.waveform.every(Number.isFinite)).toBe(true);
        }
      }),
    );
  });
});

type Testbed = ReturnType<typeof testbed>;

describe("keeping the outbox on the computer", () => {
  const adds: [string, (t: Testbed) => unknown][] = [
    ["a text", (t) => t.outbox.sendText(groupId, "Hello")],
    ["a picture", (t) => t.outbox.enqueueFiles(groupId, [file("a.jpg", "image/jpeg")], "Cap")],
    [
      "a voice note",
      (t) =>
        t.outbox.enqueueVoice(groupId, { file: file("v.m4a", "audio/mp4"), durationMs: 900, waveform: [1] }),
    ],
  ];
  it.each(adds)(
    "stores %s before anything of it leaves, without waiting for the delay",
    async (_name, add) => {
      const t = testbed();
      // The hand-held timers never fire here: only an immediate write can have stored it.
      add(t);
      await vi.waitFor(() => expect(t.atLeaving.length).toBeGreaterThan(0));
      expect(await t.atLeaving[0]).toEqual([expect.objectContaining({ id: "e1", groupId })]);
    },
  );

  it("holds the first send until the stored outbox has been read back, and then keeps both", async () => {
    const inner = createLocalKv();
    const reading = deferred<void>();
    const kv: LocalKv = {
      ...inner,
      get: async (key) => {
        await reading.promise;
        return inner.get(key);
      },
    };
    const t = testbed({ kv });
    await inner.set(kvKeys.outbox(ana), [
      { id: "old", groupId, kind: "text", content: "from before", status: "sending", replyTo: null },
    ]);
    t.outbox.sendText(groupId, "new");
    await new Promise((r) => setTimeout(r, 20));
    expect(t.send).not.toHaveBeenCalled();
    reading.resolve();
    await vi.waitFor(() => expect(t.send).toHaveBeenCalledOnce());
    expect(((await t.stored()) as { id: string }[]).map((r) => r.id)).toEqual(["old", "e1"]);
    expect(t.outbox.entries().map((e) => [e.id, e.status, e.error])).toEqual([
      ["old", "error", closedBeforeSentText],
      ["e1", "sending", null],
    ]);
  });

  it("reads back every kind as failed, before what was added meanwhile, skipping ids it already holds", async () => {
    const inner = createLocalKv();
    const reading = deferred<void>();
    const kv: LocalKv = {
      ...inner,
      get: async (key) => {
        await reading.promise;
        return inner.get(key);
      },
    };
    const t = testbed({ kv, email: null });
    await inner.set(kvKeys.outbox(ana), [
      {
        id: "t",
        groupId,
        kind: "text",
        content: "Hello",
        status: "sending",
        replyTo: { id: 2, content: "m2" },
      },
      {
        id: "p",
        groupId,
        kind: "image",
        file: file("p.jpg", "image/jpeg"),
        caption: "Cap",
        status: "uploading",
        replyTo: null,
      },
      {
        id: "v",
        groupId: 5,
        kind: "audio",
        file: file("v.m4a", "audio/mp4"),
        durationMs: 800,
        waveform: [0.2],
        status: "queued",
        replyTo: null,
      },
      { id: "e1", groupId, kind: "text", content: "already here", status: "sending", replyTo: null },
    ]);
    t.session.signIn(ana);
    t.outbox.sendText(groupId, "meanwhile");
    reading.resolve();
    await vi.waitFor(() => expect(t.outbox.entries()).toHaveLength(4));
    expect(t.outbox.entries().map((e) => [e.id, e.kind, e.status])).toEqual([
      ["t", "text", "error"],
      ["p", "image", "error"],
      ["v", "audio", "error"],
      ["e1", "text", "sending"],
    ]);
    expect(
      t.outbox
        .entries()
        .slice(0, 3)
        .every((e) => e.error === closedBeforeSentText),
    ).toBe(true);
    const [text, picture, voice] = t.outbox.entries();
    expect(text?.replyTo?.content).toBe("m2");
    expect(picture).toMatchObject({ caption: "Cap", previewUrl: "blob:preview-1", progress: null });
    expect(voice).toMatchObject({ durationMs: 800, waveform: [0.2], previewUrl: "blob:preview-2" });
    expect(await (picture?.kind === "image" ? picture.file.arrayBuffer() : null)).toHaveProperty(
      "byteLength",
      3,
    );
    // Nothing read back goes out by itself.
    await vi.waitFor(() => expect(t.send).toHaveBeenCalledOnce());
    expect(t.uploads).toEqual([]);
    // Retry sends one again.
    t.outbox.retry("t");
    await vi.waitFor(() => expect(t.send).toHaveBeenCalledTimes(2));
    expect(t.sends[1]?.body).toEqual({ type: "text", content: "Hello", reply_to_id: 2 });
  });

  it("a sent entry leaves the disk at once, without waiting for the delay", async () => {
    const t = testbed();
    t.outbox.sendText(groupId, "Hello");
    await vi.waitFor(() => expect(t.send).toHaveBeenCalledOnce());
    expect(await t.stored()).toHaveLength(1);
    t.sends[0]?.answer.resolve(message(101, { content: "Hello", chat_group_id: groupId }));
    // The hand-held timers never fire here: only an immediate write can have removed it.
    await vi.waitFor(async () => expect(await t.stored()).toBeUndefined());
  });

  it("later changes are stored after the delay, errors and progress left out; an empty outbox deletes the key", async () => {
    const t = testbed();
    t.outbox.sendText(groupId, "Hello");
    await vi.waitFor(() => expect(t.send).toHaveBeenCalledOnce());
    t.sends[0]?.answer.reject(new Error("Nope"));
    await vi.waitFor(() => expect(t.timers.pending()).toEqual([storeDelayMs]));
    t.timers.fire();
    await vi.waitFor(async () =>
      expect(await t.stored()).toEqual([
        { id: "e1", groupId, kind: "text", content: "Hello", status: "error", replyTo: null },
      ]),
    );
    t.outbox.remove("e1");
    expect(await t.stored()).toHaveLength(1);
    t.timers.fire();
    await vi.waitFor(async () => expect(await t.stored()).toBeUndefined());
  });
});
