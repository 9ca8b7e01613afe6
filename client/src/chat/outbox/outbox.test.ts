import { afterEach, describe, expect, it, vi } from "vitest";
import { ReplySnapshot } from "../model/records";
import { type FileVerdict, judgeFile, type OutboxEntry, SendsPausedError } from "./entries";
import { ana, ben, FakeFormatError, file, groupId, testbed } from "./testbed";

afterEach(() => vi.unstubAllGlobals());

const reply = ReplySnapshot.parse({ id: 2, content: "m2" });
const mb = 1024 * 1024;
const summary = (entries: readonly OutboxEntry[]) => entries.map((e) => `${e.id}:${e.kind}:${e.status}`);

/** A file of any size without holding its bytes. */
const nameOf = (file: Blob | undefined) => (file as File | undefined)?.name;
const sized = (name: string, type: string, size: number) => ({ name, type, size }) as unknown as Blob;

describe("which files go out", () => {
  const over = (name: string) => `${name} is over 100 MB — trim or compress it first.`;
  const format = (name: string) => `${name}: videos need to be MP4 or MOV (H.264).`;
  const cases: [string, string, number, FileVerdict][] = [
    ["photo.jpg", "image/jpeg", 5 * mb, { take: "image" }],
    ["huge.png", "image/png", 300 * mb, { take: "image" }],
    ["trip.mp4", "video/mp4", 150 * mb, { take: null, tell: over("trip.mp4") }],
    ["edge.mp4", "video/mp4", 104_857_600, { take: "video" }],
    ["edge+1.mov", "video/quicktime", 104_857_601, { take: null, tell: over("edge+1.mov") }],
    ["clip.webm", "video/webm", mb, { take: null, tell: format("clip.webm") }],
    ["clip.MOV", "", mb, { take: "video" }],
    ["CLIP.M4V", "video/x-m4v", mb, { take: "video" }],
    ["renamed.mp4", "video/x-matroska", mb, { take: "video" }],
    ["no-name", "", mb, { take: null, tell: null }],
    ["notes.pdf", "application/pdf", mb, { take: null, tell: null }],
    ["movie.mp4", "application/octet-stream", mb, { take: null, tell: null }],
  ];
  it.each(cases)("%s (%s, %d bytes)", (name, type, size, verdict) => {
    expect(judgeFile(sized(name, type, size))).toEqual(verdict);
  });

  it("a batch keeps its order; only the first carries the caption and the reply; refusals are told once each", async () => {
    const t = testbed();
    const added = t.outbox.enqueueFiles(
      groupId,
      [
        file("notes.pdf", "application/pdf"),
        file("a.jpg", "image/jpeg"),
        file("b.webm", "video/webm"),
        file("c.png", "image/png"),
        file("d.MOV", ""),
      ],
      "Look",
      reply,
    );
    expect(added).toBe(3);
    expect(t.toasts).toEqual(["info: b.webm: videos need to be MP4 or MOV (H.264)."]);
    const entries = t.outbox.forGroup(groupId);
    expect(
      entries.map((e) => [
        e.kind,
        e.kind !== "text" && e.kind !== "audio" ? e.caption : null,
        e.replyTo?.id ?? null,
      ]),
    ).toEqual([
      ["image", "Look", 2],
      ["image", "", null],
      ["video", "", null],
    ]);
    expect(entries.every((e) => e.status === "queued")).toBe(true);
  });

  it("a batch with nothing acceptable adds nothing and starts nothing", async () => {
    const t = testbed();
    expect(t.outbox.enqueueFiles(groupId, [sized("trip.mp4", "video/mp4", 150 * mb)])).toBe(0);
    expect(t.outbox.entries()).toEqual([]);
    expect(t.busy).toEqual([]);
  });
});

describe("sending", () => {
  it("a text goes out at once; on success it joins the conversation, becomes the group's latest and leaves", async () => {
    const t = testbed();
    t.outbox.sendText(groupId, "Hello @[7:Ben]", reply);
    expect(summary(t.outbox.entries())).toEqual(["e1:text:sending"]);
    await vi.waitFor(() => expect(t.sends).toHaveLength(1));
    expect(t.sends[0]?.body).toEqual({ type: "text", content: "Hello @[7:Ben]", reply_to_id: 2 });
    const m = t.deliver(0);
    await vi.waitFor(() => expect(t.outbox.entries()).toEqual([]));
    expect(t.cachedIds()).toEqual([1, 2, m.id]);
    expect(t.latestOf(groupId)).toBe(m.id);
    expect(t.busy).toEqual([true, false]);
  });

  it("a failed text keeps its error text, is not busy, and a retry sends it again", async () => {
    const t = testbed();
    t.outbox.sendText(groupId, "Hi");
    await vi.waitFor(() => expect(t.sends).toHaveLength(1));
    t.sends[0]?.answer.reject(new Error("Network error. Check your connection."));
    await vi.waitFor(() => expect(t.outbox.entries()[0]?.status).toBe("error"));
    expect(t.outbox.entries()[0]?.error).toBe("Network error. Check your connection.");
    expect(t.outbox.busy()).toBe(false);
    expect(t.busy).toEqual([true, false]);

    t.outbox.retry("e1");
    expect(t.outbox.entries()[0]).toMatchObject({ status: "sending", error: null });
    await vi.waitFor(() => expect(t.sends).toHaveLength(2));
    t.deliver(1);
    await vi.waitFor(() => expect(t.outbox.entries()).toEqual([]));
  });

  it("media of one group go one at a time in order, texts never wait for them, other groups run alongside", async () => {
    const t = testbed();
    t.outbox.enqueueFiles(
      groupId,
      [file("a.jpg", "image/jpeg"), file("b.jpg", "image/jpeg")],
      "Caption",
      reply,
    );
    t.outbox.enqueueVoice(groupId, {
      file: file("v.m4a", "audio/mp4"),
      durationMs: 2300,
      waveform: [0.1, 0.9],
    });
    await vi.waitFor(() => expect(t.uploads).toHaveLength(1));
    // A text sent while the first picture is uploading goes at once.
    t.outbox.sendText(groupId, "while uploading");
    await vi.waitFor(() => expect(t.sends).toHaveLength(1));
    expect(t.sends[0]?.body).toEqual({ type: "text", content: "while uploading" });
    t.outbox.enqueueFiles(5, [file("other.png", "image/png")]);
    await vi.waitFor(() => expect(t.uploads).toHaveLength(2));
    expect(nameOf(t.uploads[1]?.file)).toBe("other.png");

    expect(nameOf(t.uploads[0]?.file)).toBe("a.jpg");
    expect(t.uploads[0]?.options.resize).toBe(true);
    t.uploads[0]?.options.onProgress?.(0.5);
    expect(t.outbox.forGroup(groupId)[0]).toMatchObject({ status: "uploading", progress: 0.5 });
    t.uploads[0]?.answer.resolve("chat/a.jpg");
    await vi.waitFor(() => expect(t.sends).toHaveLength(2));
    expect(t.sends[1]?.body).toEqual({
      type: "image",
      content: "Caption",
      media: { url: "chat/a.jpg", width: 640, height: 480 },
      reply_to_id: 2,
    });
    // The next upload waits for the message of the one before.
    expect(t.uploads).toHaveLength(2);
    t.deliver(1);
    await vi.waitFor(() => expect(t.uploads).toHaveLength(3));
    t.uploads[2]?.answer.resolve("chat/b.jpg");
    await vi.waitFor(() => expect(t.sends).toHaveLength(3));
    expect(t.sends[2]?.body).toEqual({
      type: "image",
      media: { url: "chat/b.jpg", width: 640, height: 480 },
    });
    t.sends[2]?.answer.reject(new Error("Upload failed (403)."));
    // A failure does not stop the loop: the voice note goes next, unchanged.
    await vi.waitFor(() => expect(t.uploads).toHaveLength(4));
    expect(t.uploads[3]?.options.resize).toBe(false);
    t.uploads[3]?.answer.resolve("chat/v.m4a");
    await vi.waitFor(() => expect(t.sends).toHaveLength(4));
    expect(t.sends[3]?.body).toEqual({
      type: "audio",
      media: { url: "chat/v.m4a", duration_ms: 2300, waveform: [0.1, 0.9] },
    });
    expect(t.outbox.forGroup(groupId).find((e) => e.status === "error")?.error).toBe("Upload failed (403).");
  });

  it("a video is checked and probed, its poster uploaded first; a format rejection removes it with a toast", async () => {
    const t = testbed();
    vi.mocked(t.media.probeVideo).mockResolvedValueOnce({
      durationMs: 4000,
      width: 1280,
      height: 720,
      poster: file("p.jpg", "image/jpeg"),
    });
    vi.mocked(t.media.checkVideoFormat)
      .mockResolvedValueOnce()
      .mockRejectedValueOnce(
        new FakeFormatError("This video uses a format other devices can't play — export it as H.264 MP4."),
      );
    t.outbox.enqueueFiles(
      groupId,
      [file("good.mp4", "video/mp4"), file("hevc.mov", "video/quicktime")],
      "Clip",
    );
    await vi.waitFor(() => expect(t.uploads).toHaveLength(1));
    expect(nameOf(t.uploads[0]?.file)).toBe("p.jpg");
    t.uploads[0]?.answer.resolve("chat/poster.jpg");
    await vi.waitFor(() => expect(t.uploads).toHaveLength(2));
    t.uploads[1]?.answer.resolve("chat/good.mp4");
    await vi.waitFor(() => expect(t.sends).toHaveLength(1));
    expect(t.sends[0]?.body).toEqual({
      type: "video",
      content: "Clip",
      media: {
        url: "chat/good.mp4",
        thumbnail: "chat/poster.jpg",
        duration_ms: 4000,
        width: 1280,
        height: 720,
      },
    });
    t.deliver(0);
    await vi.waitFor(() =>
      expect(t.toasts).toEqual([
        "error: hevc.mov: This video uses a format other devices can't play — export it as H.264 MP4.",
      ]),
    );
    expect(t.outbox.entries()).toEqual([]);
    expect(t.previews.released).toEqual(["blob:preview-1", "blob:preview-2"]);
  });

  it("an entry removed during its upload is never sent, even when the upload completes; the next one goes", async () => {
    const t = testbed();
    t.outbox.enqueueFiles(groupId, [file("a.jpg", "image/jpeg"), file("b.jpg", "image/jpeg")]);
    await vi.waitFor(() => expect(t.uploads).toHaveLength(1));
    t.outbox.remove("e1");
    expect(t.previews.released).toEqual(["blob:preview-1"]);
    t.uploads[0]?.answer.resolve("chat/a.jpg");
    await vi.waitFor(() => expect(t.uploads).toHaveLength(2));
    t.uploads[1]?.answer.resolve("chat/b.jpg");
    await vi.waitFor(() => expect(t.sends).toHaveLength(1));
    expect(t.sends.map((s) => "media" in s.body && s.body.media.url)).toEqual(["chat/b.jpg"]);
  });

  it("a video removed while its poster goes up stops before the video itself", async () => {
    const t = testbed();
    vi.mocked(t.media.probeVideo).mockResolvedValueOnce({
      durationMs: 1,
      width: 2,
      height: 2,
      poster: file("p.jpg", "image/jpeg"),
    });
    t.outbox.enqueueFiles(groupId, [file("a.mp4", "video/mp4")]);
    await vi.waitFor(() => expect(t.uploads).toHaveLength(1));
    t.outbox.remove("e1");
    t.uploads[0]?.answer.resolve("chat/poster.jpg");
    await new Promise((r) => setTimeout(r, 20));
    expect(t.uploads).toHaveLength(1);
    expect(t.sends).toHaveLength(0);
  });

  it("while paused, every way in raises the paused error and nothing is added", async () => {
    const t = testbed();
    t.outbox.sendText(groupId, "fails");
    await vi.waitFor(() => expect(t.sends).toHaveLength(1));
    t.sends[0]?.answer.reject(new Error("x"));
    await vi.waitFor(() => expect(t.outbox.busy()).toBe(false));
    t.outbox.freeze(true);
    const ways: (() => unknown)[] = [
      () => t.outbox.sendText(groupId, "hi"),
      () => t.outbox.enqueueFiles(groupId, [file("a.jpg", "image/jpeg")]),
      () => t.outbox.enqueueVoice(groupId, { file: file("v.m4a", "audio/mp4"), durationMs: 1, waveform: [] }),
      () => t.outbox.retry("e1"),
    ];
    for (const way of ways) expect(way).toThrowError(new SendsPausedError());
    expect(new SendsPausedError().message).toBe(
      "Quillmere is restarting to update — your message is saved as a draft.",
    );
    expect(summary(t.outbox.entries())).toEqual(["e1:text:error"]);
    t.outbox.freeze(false);
    t.outbox.sendText(groupId, "hi");
    expect(t.outbox.entries()).toHaveLength(2);
  });
});

describe("a change of member", () => {
  it("drops late answers and aborts uploads; sign-out deletes the stored outbox, the next member starts empty", async () => {
    const t = testbed();
    t.outbox.sendText(groupId, "late");
    t.outbox.enqueueFiles(groupId, [file("a.jpg", "image/jpeg")]);
    await vi.waitFor(() => expect(t.sends).toHaveLength(1));
    await vi.waitFor(() => expect(t.uploads).toHaveLength(1));
    expect(await t.stored()).toHaveLength(2);

    t.session.clear();
    expect(t.outbox.entries()).toEqual([]);
    expect(t.busy).toEqual([true, false]);
    expect(t.uploads[0]?.options.signal.aborted).toBe(true);
    expect(t.previews.released).toEqual(["blob:preview-1"]);
    await vi.waitFor(async () => expect(await t.stored()).toBeUndefined());

    t.session.signIn(ben);
    t.outbox.sendText(groupId, "from Ben");
    // The earlier member's answers arrive now and change nothing.
    t.deliver(0);
    t.uploads[0]?.answer.resolve("chat/a.jpg");
    await vi.waitFor(() => expect(t.sends).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 20));
    expect(t.sends).toHaveLength(2);
    expect(t.cachedIds()).toEqual([1, 2]);
    expect(summary(t.outbox.entries())).toEqual(["e3:text:sending"]);
    expect(await t.stored(ana)).toBeUndefined();
    expect(await t.stored(ben)).toHaveLength(1);
  });

  it("the same member signing in again, in other letter case, keeps the outbox", async () => {
    const t = testbed();
    t.outbox.sendText(groupId, "stay");
    t.session.signIn(ana.toUpperCase());
    expect(t.outbox.entries()).toHaveLength(1);
  });
});
