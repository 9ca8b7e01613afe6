// The checks a picked file passes before upload, measured where members run them. The movie
// header search must read under 1 MB of a 100 MB file; down-scaling is timed in both web views.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { open } from "node:fs/promises";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { join } from "node:path";
import { type ByteSource, findMoov, readTracks, videoVerdict } from "../../client/src/chat/uploads/video.ts";
import { serveWebBuild } from "../../e2e/web/harness.ts";
import { startDesktopSession } from "../../e2e/desktop/session.ts";
import { WebDriverSession } from "../../e2e/desktop/webdriver.ts";

// The end-to-end tools' browser driver, from their own packages.
const { chromium } = createRequire(join(import.meta.dirname, "../../e2e/package.json"))(
  "playwright-core",
) as typeof import("playwright-core");

const ROUNDS = Number(process.env.ROUNDS ?? 10);
const VIDEO_BYTES = 100 * 1024 * 1024;
const READ_GOAL = 1024 * 1024;

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ffmpeg = (...args: string[]) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args]);

const dir = mkdtempSync(join(tmpdir(), "qm-uploads-bench-"));
try {
  // A real H.264 + AAC clip (header at the end), its media data padded to 100 MB.
  const clipPath = join(dir, "clip.mp4");
  ffmpeg("-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=3", "-f", "lavfi", "-i", "sine=d=3",
    "-c:v", "libx264", "-c:a", "aac", "-shortest", clipPath);
  const clip = readFileSync(clipPath);
  const boxes: { type: string; at: number; size: number }[] = [];
  for (let at = 0; at < clip.length; ) {
    const size = clip.readUInt32BE(at);
    boxes.push({ type: clip.toString("latin1", at + 4, at + 8), at, size });
    at += size;
  }
  const mdat = boxes.find((b) => b.type === "mdat");
  if (!mdat || boxes.at(-1)?.type !== "moov") throw new Error("the clip should end with its movie header");
  const pad = VIDEO_BYTES - clip.length;
  const header = Buffer.from(clip.subarray(mdat.at, mdat.at + 8));
  header.writeUInt32BE(mdat.size + pad, 0);
  const videoPath = join(dir, "holiday.mp4");
  writeFileSync(videoPath, Buffer.concat([
    clip.subarray(0, mdat.at), header, clip.subarray(mdat.at + 8, mdat.at + mdat.size),
    Buffer.alloc(pad), clip.subarray(mdat.at + mdat.size),
  ]));
  ffmpeg("-f", "lavfi", "-i", "testsrc2=s=4000x3000", "-frames:v", "1", "-q:v", "3", join(dir, "photo.jpg"));
  const photo = join(dir, "photo.jpg");

  // ---- movie header on disk, in Node ----
  console.log(`movie header of a ${(statSync(videoPath).size / 2 ** 20).toFixed(0)} MiB MP4 with it at the end (goal: under 1 MiB read)`);
  const handle = await open(videoPath);
  let read = 0;
  let reads = 0;
  const source: ByteSource = {
    size: statSync(videoPath).size,
    async read(offset, length) {
      const out = new Uint8Array(length);
      const { bytesRead } = await handle.read(out, 0, length, offset);
      read += bytesRead;
      reads++;
      return out.subarray(0, bytesRead);
    },
  };
  const nodeTimes: number[] = [];
  let verdict = "";
  for (let i = 0; i < ROUNDS; i++) {
    read = 0;
    reads = 0;
    const t0 = performance.now();
    const moov = await findMoov(source);
    verdict = videoVerdict(moov ? readTracks(moov) : null);
    nodeTimes.push(performance.now() - t0);
  }
  await handle.close();
  const verdictLine = (where: string, bytes: number, n: number, ms: number, v: string) =>
    console.log(
      `  ${where.padEnd(22)} ${bytes.toLocaleString("en").padStart(9)} bytes in ${n} reads   median ${ms.toFixed(2).padStart(6)} ms   verdict ${v}   ${bytes < READ_GOAL ? "met" : "NOT met"}`,
    );
  verdictLine("Node, file on disk", read, reads, median(nodeTimes), verdict);

  // ---- Chromium: the web build's own code on picked files ----
  const web = await serveWebBuild();
  const profile = mkdtempSync(join(tmpdir(), "qm-uploads-bench-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  let chromiumScale: { ms: number[]; first: number; out: string };
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(`${web.origin}/`);
    await page.waitForFunction(() => "__quillmereTest" in globalThis);
    await page.evaluate(() => {
      const input = document.createElement("input");
      input.type = "file";
      input.multiple = true;
      input.id = "bench-files";
      document.body.append(input);
    });
    await page.setInputFiles("#bench-files", [videoPath, photo]);
    // Page code as text: the runner's compiler would wrap functions in a helper the page lacks.
    type Timing = { times: number[]; bytes: number; reads: number; verdict: string };
    const moov = (await page.evaluate(`(async (rounds) => {
      const t = __quillmereTest.uploads;
      const [video] = document.getElementById("bench-files").files;
      const times = [];
      let bytes = 0, reads = 0, verdict = "";
      for (let i = 0; i < rounds; i++) {
        const inner = t.blobSource(video);
        bytes = 0;
        reads = 0;
        const counted = { size: inner.size, read: async (o, l) => {
          const out = await inner.read(o, l);
          bytes += out.length;
          reads++;
          return out;
        } };
        const t0 = performance.now();
        verdict = await t.videoVerdictOf(counted);
        times.push(performance.now() - t0);
      }
      return { times, bytes, reads, verdict };
    })(${ROUNDS})`)) as Timing;
    verdictLine("Chromium, picked file", moov.bytes, moov.reads, median(moov.times), moov.verdict);
    chromiumScale = (await page.evaluate(`(async (rounds) => {
      const t = __quillmereTest.uploads;
      const [, picture] = document.getElementById("bench-files").files;
      const ms = [];
      let out = "";
      for (let i = 0; i <= rounds; i++) {
        const t0 = performance.now();
        const small = await t.downscalePicture(picture);
        ms.push(performance.now() - t0);
        const bitmap = await createImageBitmap(small);
        out = bitmap.width + " × " + bitmap.height + " " + small.type + ", " + (small.size / 1024).toFixed(0) + " KiB";
        bitmap.close();
      }
      return { first: ms[0], ms: ms.slice(1), out };
    })(${ROUNDS})`)) as typeof chromiumScale;
  } finally {
    await context.close();
    await web.close();
    rmSync(profile, { recursive: true, force: true });
  }

  // ---- the desktop web view ----
  const session = await startDesktopSession();
  let desktopScale: { ms: number[]; first: number; out: string };
  let page: WebDriverSession | undefined;
  try {
    page = await WebDriverSession.start(session.freshHome());
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    desktopScale = await page.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async (data, rounds) => {
         const t = window.__quillmereTest.uploads;
         const picture = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "photo.jpg", { type: "image/jpeg" });
         const ms = [];
         let out = "";
         for (let i = 0; i <= rounds; i++) {
           const t0 = performance.now();
           const small = await t.downscalePicture(picture);
           ms.push(performance.now() - t0);
           const size = await t.pictureSize(small);
           out = size.width + " × " + size.height + " " + small.type + ", " + (small.size / 1024).toFixed(0) + " KiB";
         }
         return { first: ms[0], ms: ms.slice(1), out };
       })(arguments[0], arguments[1]).then(done, (e) => done({ first: NaN, ms: [NaN], out: String(e) }));`,
      readFileSync(photo).toString("base64"),
      ROUNDS,
    );
  } finally {
    await page?.stop();
    await session.stop();
  }

  console.log(`down-scaling a 4,000 × 3,000 JPEG (${(statSync(photo).size / 1024).toFixed(0)} KiB), ms: first, then median / max of ${ROUNDS}`);
  for (const [where, r] of [["desktop web view", desktopScale], ["Chromium", chromiumScale]] as const) {
    console.log(
      `  ${where.padEnd(17)} first ${r.first.toFixed(0).padStart(5)}   ${median(r.ms).toFixed(0)} / ${Math.max(...r.ms).toFixed(0)}   → ${r.out}`,
    );
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
