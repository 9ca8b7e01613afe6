// Uploads in Chromium against the devservice's presigned storage: pictures drawn smaller by the
// browser's own decoder and encoder, progress from the request, storage failures with their
// status, and the video checks on files made by ffmpeg.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { demoEmail, devPost, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";

interface Probe {
  durationMs: number;
  width: number;
  height: number;
  poster: Blob | null;
}

interface Hooks {
  __quillmereTest: {
    uploads: {
      uploadFile(file: Blob, options?: { resize?: boolean; onProgress?: (f: number) => void }): Promise<string>;
      pictureSize(file: Blob): Promise<{ width: number; height: number } | null>;
      checkVideoFormat(file: Blob): Promise<void>;
      probeVideo(file: Blob): Promise<Probe>;
    };
  };
}

let run: WebRun;
let dir: string;

/** A file made here, handed to the page as a File in `globalThis.__picked[name]`. */
async function pick(name: string, type: string): Promise<void> {
  const data = readFileSync(join(dir, name)).toString("base64");
  await run.page.evaluate(
    ({ name, type, data }) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const g = globalThis as unknown as { __picked?: Record<string, File> };
      g.__picked = { ...g.__picked, [name]: new File([bytes], name, { type }) };
    },
    { name, type, data },
  );
}

/** Width, height and codec of a stored picture, as ffprobe reads it. */
function stored(path: string): { width: number; height: number; codec: string } {
  const out = execFileSync("ffprobe", [
    "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height,codec_name", "-of", "json",
    join(run.dev.service.storageDir, path),
  ]).toString();
  const [stream] = (JSON.parse(out) as { streams: { width: number; height: number; codec_name: string }[] }).streams;
  return { width: stream.width, height: stream.height, codec: stream.codec_name };
}

const ffmpeg = (...args: string[]) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args]);

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "qm-uploads-"));
  ffmpeg("-f", "lavfi", "-i", "testsrc2=s=4000x3000", "-frames:v", "1", "-q:v", "4", join(dir, "big.jpg"));
  ffmpeg("-f", "lavfi", "-i", "testsrc2=s=4000x3000", "-frames:v", "1", join(dir, "big.png"));
  ffmpeg("-f", "lavfi", "-i", "testsrc2=s=3000x200", "-frames:v", "1", join(dir, "wide.gif"));
  ffmpeg("-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2", "-f", "lavfi", "-i", "sine=d=2",
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", join(dir, "clip.mp4"));
  ffmpeg("-f", "lavfi", "-i", "testsrc2=s=64x64:r=10:d=1", "-c:v", "libx265", "-tag:v", "hvc1",
    "-x265-params", "log-level=error", join(dir, "hevc.mp4"));
  writeJunk(join(dir, "junk.jpg"));
  run = await startWeb();
  const mail = await requestLink(run.dev, demoEmail);
  await run.page.goto(mail.link);
  await waitForPath(run.page, (p) => p === "/home" || p === "/welcome");
  await run.page.waitForFunction(() => "__quillmereTest" in globalThis);
  // Grants name the service's public address, which here is the static server of the build;
  // storage lives at the service itself, as it does when the service serves the build.
  const service = `http://127.0.0.1:${run.dev.port}`;
  run.dev.service.origin = () => service;
});

function writeJunk(path: string) {
  execFileSync("sh", ["-c", `head -c 5000 /dev/urandom > '${path}'`]);
}

after(async () => {
  await run?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("picture uploads in Chromium", () => {
  it("stores a 4,000 × 3,000 JPEG as a 2,868 × 2,151 JPEG and reports progress", async () => {
    await pick("big.jpg", "image/jpeg");
    const { path, progress, size } = await run.page.evaluate(async () => {
      const t = (globalThis as unknown as Hooks).__quillmereTest.uploads;
      const file = (globalThis as unknown as { __picked: Record<string, File> }).__picked["big.jpg"];
      const progress: number[] = [];
      const size = await t.pictureSize(file);
      // bind, not an arrow: the test runner's compiler would name an arrow with a helper the page lacks.
      const path = await t.uploadFile(file, { onProgress: progress.push.bind(progress) });
      return { path, progress, size };
    });
    assert.match(path, /^uploads\/[0-9a-f]+\/[0-9a-f-]{36}\.jpg$/);
    assert.deepEqual(stored(path), { width: 2868, height: 2151, codec: "mjpeg" });
    assert.deepEqual(size, { width: 2868, height: 2151 });
    assert.ok(progress.length > 0, "no progress was reported");
    assert.ok(progress.every((f, i) => f > 0 && f <= 1 && (i === 0 || f >= progress[i - 1])), `progress ${progress}`);
    assert.equal(progress.at(-1), 1);
  });

  it("keeps a large PNG a PNG, and sends a GIF and an undecodable picture as picked", async () => {
    await pick("big.png", "image/png");
    await pick("wide.gif", "image/gif");
    await pick("junk.jpg", "image/jpeg");
    const answers = await run.page.evaluate(async () => {
      const t = (globalThis as unknown as Hooks).__quillmereTest.uploads;
      const picked = (globalThis as unknown as { __picked: Record<string, File> }).__picked;
      const out: Record<string, { path: string; size: { width: number; height: number } | null }> = {};
      for (const name of ["big.png", "wide.gif", "junk.jpg"]) {
        out[name] = { size: await t.pictureSize(picked[name]), path: await t.uploadFile(picked[name]) };
      }
      return out;
    });
    assert.deepEqual(stored(answers["big.png"].path), { width: 2868, height: 2151, codec: "png" });
    assert.deepEqual(answers["wide.gif"].size, { width: 3000, height: 200 });
    assert.deepEqual(
      readFileSync(join(run.dev.service.storageDir, answers["wide.gif"].path)),
      readFileSync(join(dir, "wide.gif")),
    );
    assert.equal(answers["junk.jpg"].size, null);
    assert.deepEqual(
      readFileSync(join(run.dev.service.storageDir, answers["junk.jpg"].path)),
      readFileSync(join(dir, "junk.jpg")),
    );
  });

  it("fails with the storage's status when storage refuses", async () => {
    await pick("big.jpg", "image/jpeg");
    for (const withProgress of [true, false]) {
      await devPost(run.dev, "dev/test/fail", { path: "/storage/**", method: "PUT", status: 403 });
      const error = await run.page.evaluate(async (withProgress) => {
        const t = (globalThis as unknown as Hooks).__quillmereTest.uploads;
        const file = (globalThis as unknown as { __picked: Record<string, File> }).__picked["big.jpg"];
        try {
          await t.uploadFile(file, withProgress ? { onProgress: ([] as number[]).push.bind([]) } : {});
          return null;
        } catch (e) {
          return { name: (e as Error).name, message: (e as Error).message, status: (e as { status: number }).status };
        }
      }, withProgress);
      assert.deepEqual(error, { name: "ApiError", message: "Upload failed (403).", status: 403 });
    }
  });
});

describe("video checks in Chromium", () => {
  it("passes an H.264 MP4 and plays it for its duration, size and poster", async () => {
    await pick("clip.mp4", "video/mp4");
    const probe = await run.page.evaluate(async () => {
      const t = (globalThis as unknown as Hooks).__quillmereTest.uploads;
      const file = (globalThis as unknown as { __picked: Record<string, File> }).__picked["clip.mp4"];
      await t.checkVideoFormat(file);
      const p = await t.probeVideo(file);
      const poster = p.poster ? await createImageBitmap(p.poster) : null;
      return {
        durationMs: p.durationMs,
        width: p.width,
        height: p.height,
        posterType: p.poster?.type,
        posterSize: poster && [poster.width, poster.height],
      };
    });
    assert.ok(Math.abs(probe.durationMs - 2000) <= 100, `duration ${probe.durationMs}`);
    assert.deepEqual(
      { ...probe, durationMs: 0 },
      { durationMs: 0, width: 640, height: 360, posterType: "image/jpeg", posterSize: [640, 360] },
    );
  });

  it("rejects HEVC by its container, and fails the probe of a file that is not a video", async () => {
    await pick("hevc.mp4", "video/mp4");
    await pick("junk.jpg", "video/mp4");
    const answers = await run.page.evaluate(async () => {
      const t = (globalThis as unknown as Hooks).__quillmereTest.uploads;
      const picked = (globalThis as unknown as { __picked: Record<string, File> }).__picked;
      const format = await t.checkVideoFormat(picked["hevc.mp4"]).catch((e) => [e.name, e.detail, e.message]);
      const probe = await t.probeVideo(picked["junk.jpg"]).then(
        () => null,
        (e) => (e as Error).message,
      );
      return { format, probe };
    });
    assert.deepEqual(answers.format, [
      "VideoFormatError",
      "video:hvc1",
      "This video uses a format other devices can't play — export it as H.264 MP4.",
    ]);
    assert.equal(answers.probe, "This video can't be played here. Send an MP4 or MOV (H.264).");
  });
});
