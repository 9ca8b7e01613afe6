// Voice notes in the desktop program: WebKit records from WebKit's fake microphone
// (--mock-capture) and what a member's machine needs comes out as AAC in MP4. Under WebDriver,
// WebKit's automation session answers capture requests itself, so the host's own rule (the
// microphone for the packed client only) is proven by its table test; here the page gets a
// microphone and the host answers for the desktop's microphone settings.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";

interface Box {
  type: string;
  body: Buffer;
}

/** The boxes of an MP4 file at one level; throws on a box that runs past its parent. */
function boxes(buf: Buffer): Box[] {
  const out: Box[] = [];
  for (let at = 0; at < buf.length; ) {
    assert.ok(at + 8 <= buf.length, "a whole box header");
    let size = buf.readUInt32BE(at);
    let header = 8;
    if (size === 1) {
      size = Number(buf.readBigUInt64BE(at + 8));
      header = 16;
    } else if (size === 0) size = buf.length - at;
    assert.ok(size >= header && at + size <= buf.length, `box at ${at} fits its parent`);
    out.push({ type: buf.toString("latin1", at + 4, at + 8), body: buf.subarray(at + header, at + size) });
    at += size;
  }
  return out;
}

const child = (box: Box, type: string) => boxes(box.body).find((b) => b.type === type);

/** The sample entry type of each track, from moov/trak/mdia/minf/stbl/stsd. */
function trackFormats(file: Buffer): string[] {
  const top = boxes(file);
  assert.equal(top[0]?.type, "ftyp", "an MP4 file starts with ftyp");
  const moov = top.find((b) => b.type === "moov");
  assert.ok(moov, "a moov box");
  return boxes(moov.body)
    .filter((b) => b.type === "trak")
    .map((trak) => {
      const stbl = ["mdia", "minf", "stbl"].reduce<Box | undefined>((b, t) => (b ? child(b, t) : undefined), trak);
      const stsd = stbl && child(stbl, "stsd");
      assert.ok(stsd, "each track describes its samples");
      // stsd: version and flags, entry count, then the entries.
      return boxes(stsd.body.subarray(8))[0]?.type ?? "";
    });
}

describe("voice capture in the desktop program", () => {
  let session: DesktopSession;
  let page: WebDriverSession;

  const inPage = <T>(body: string) =>
    page.executeAsync<T>(
      `const done = arguments[arguments.length - 1];
       (async () => { ${body} })().then(done, (e) => done({ threw: e.name + ": " + e.message }));`,
    );

  before(async () => {
    session = await startDesktopSession();
    page = await WebDriverSession.start(session.freshHome(), ["--mock-capture"]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
  });
  after(async () => {
    await page?.stop();
    await session?.stop();
  });

  test("the packed client's document gets a microphone", async () => {
    const r = await inPage<{ origin: string; tracks: string[] }>(`
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const tracks = stream.getTracks().map((t) => t.kind + ":" + t.readyState);
      stream.getTracks().forEach((t) => t.stop());
      return { origin: location.origin, tracks };`);
    assert.deepEqual(r, { origin: "quillmere-app://main", tracks: ["audio:live"] });
  });

  test("AAC in MP4 is made by MediaRecorder and by AudioEncoder", async () => {
    const r = await inPage<{
      recorder: { aac: boolean; mp4: boolean; mimeType: string; bytes: number[] };
      encoder: { supported: boolean; chunks: number; description: number };
    }>(`
      const aac = MediaRecorder.isTypeSupported("audio/mp4;codecs=mp4a.40.2");
      const mp4 = MediaRecorder.isTypeSupported("audio/mp4");
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const recorder = new MediaRecorder(stream, { mimeType: "audio/mp4;codecs=mp4a.40.2" });
      const parts = [];
      recorder.ondataavailable = (e) => parts.push(e.data);
      const stopped = new Promise((resolve) => (recorder.onstop = resolve));
      recorder.start();
      await new Promise((resolve) => setTimeout(resolve, 3000));
      recorder.stop();
      await stopped;
      stream.getTracks().forEach((t) => t.stop());
      const bytes = [...new Uint8Array(await new Blob(parts).arrayBuffer())];

      const config = { codec: "mp4a.40.2", sampleRate: 48000, numberOfChannels: 1, bitrate: 64000 };
      const { supported } = await AudioEncoder.isConfigSupported(config);
      let chunks = 0, description = 0;
      if (supported) {
        const encoder = new AudioEncoder({
          output: (chunk, meta) => {
            chunks++;
            if (meta?.decoderConfig?.description) description = meta.decoderConfig.description.byteLength;
          },
          error: () => {},
        });
        encoder.configure(config);
        const frames = 48000, samples = new Float32Array(frames);
        for (let i = 0; i < frames; i++) samples[i] = Math.sin((2 * Math.PI * 440 * i) / 48000) * 0.5;
        encoder.encode(new AudioData({ format: "f32", sampleRate: 48000, numberOfFrames: frames, numberOfChannels: 1, timestamp: 0, data: samples }));
        await encoder.flush();
        encoder.close();
      }
      return { recorder: { aac, mp4, mimeType: recorder.mimeType, bytes }, encoder: { supported, chunks, description } };`);
    assert.ok(!("threw" in r), JSON.stringify(r));
    const { recorder, encoder } = r;

    assert.equal(recorder.aac, true, "MediaRecorder takes AAC in MP4");
    assert.equal(recorder.mp4, true);
    assert.match(recorder.mimeType, /^audio\/mp4;\s*codecs=mp4a\.40\.2$/);
    const file = Buffer.from(recorder.bytes);
    assert.ok(file.length > 4_000, `3 s of sound, not ${file.length} bytes`);
    assert.deepEqual(trackFormats(file), ["mp4a"], "one AAC track");
    assert.ok(
      boxes(file).some((b) => b.type === "mdat" && b.body.length > 0),
      "the recording holds sound",
    );

    // The client's own MP4 writer takes encoded AAC: one second of sound in AAC frames of 1024
    // samples, with the decoder's configuration for the track header.
    assert.equal(encoder.supported, true, "AudioEncoder takes AAC at 48 kHz mono");
    assert.ok(encoder.chunks >= 40, `${encoder.chunks} AAC frames`);
    assert.ok(encoder.description >= 2, "an AudioSpecificConfig");
  });

  test("without microphone settings on this desktop the host says so", async () => {
    const r = await inPage<{ info: unknown; can: boolean; opened: boolean; direct: unknown }>(`
      const { bridge } = window.__quillmereTest;
      const direct = await window.webkit.messageHandlers.quillmere.postMessage(
        JSON.stringify({ cmd: "plugin:system-settings|open_microphone", args: { program: "xterm" } }));
      return { info: window.__quillmereHostInfo, can: bridge.canOpenMicrophoneSettings(),
               opened: await bridge.openMicrophoneSettings(), direct };`);
    // No desktop session and no GNOME Settings here: nothing to open, and page text changes nothing.
    assert.deepEqual(r, { info: { microphoneSettings: false }, can: false, opened: false, direct: false });
  });
});
