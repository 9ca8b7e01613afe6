// Uploads in the desktop program: pictures drawn smaller by the web view's own decoder and
// encoder, and a large video PUT through the host's HTTP facility in pieces, so neither the host
// nor the web view holds the file a second time.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";
import { BINARY } from "./app.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { signInPage } from "./signInPage.ts";
import { WebDriverSession } from "./webdriver.ts";

const DEMO = "demo@quillmere.test";
const VIDEO_BYTES = 60 * 1024 * 1024;

const ffmpeg = (...args: string[]) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args]);

/** The program's process (found by this run's own configuration folder) and its web view's helpers. */
function processes(env: NodeJS.ProcessEnv): { host: number; web: number[]; network: number[] } {
  const read = (pid: string, file: string) => {
    try {
      return readFileSync(`/proc/${pid}/${file}`, "utf8");
    } catch {
      return "";
    }
  };
  const pids = readdirSync("/proc").filter((p) => /^\d+$/.test(p));
  const host = pids.find(
    (p) => read(p, "cmdline").startsWith(`${BINARY}\0`) && read(p, "environ").includes(`XDG_CONFIG_HOME=${env.XDG_CONFIG_HOME}\0`),
  );
  assert.ok(host, "the program's process");
  const children = pids.filter((p) => read(p, "stat").split(") ")[1]?.split(" ")[1] === host);
  const named = (prefix: string) => children.filter((p) => read(p, "comm").startsWith(prefix)).map(Number);
  return { host: Number(host), web: named("WebKitWebProces"), network: named("WebKitNetworkPr") };
}

/** Anonymous resident memory of a process, in MiB. */
function anonMiB(pid: number): number {
  const kib = /RssAnon:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1];
  return Number(kib) / 1024;
}

/** Each process's anonymous memory once two readings 250 ms apart agree within 1 MiB (at most 5 s). */
async function settled(pids: number[]): Promise<number[]> {
  let last = pids.map(anonMiB);
  for (let waited = 0; waited < 5000; waited += 250) {
    await new Promise((r) => setTimeout(r, 250));
    const now = pids.map(anonMiB);
    if (now.every((v, i) => Math.abs(v - (last[i] ?? 0)) < 1)) return now;
    last = now;
  }
  return last;
}

describe("uploads in the desktop program", () => {
  let session: DesktopSession;
  let dev: RunningDevService;
  let env: NodeJS.ProcessEnv;
  let page: WebDriverSession;
  let dir: string;

  /** Runs `body` with the upload functions as `t` and the given arguments as `args`; its value comes back. */
  const inPage = <T>(body: string, ...args: unknown[]) =>
    page.executeAsync<{ value?: T; error?: string }>(
      `const done = arguments[arguments.length - 1];
       const t = window.__quillmereTest.uploads;
       const args = Array.from(arguments).slice(0, -1);
       (async () => { ${body} })().then((value) => done({ value }), (e) => done({ error: e.name + ": " + e.message }));`,
      ...args,
    );

  const stored = (path: string) => {
    const out = execFileSync("ffprobe", [
      "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height,codec_name", "-of", "json",
      join(dev.service.storageDir, path),
    ]).toString();
    const [s] = (JSON.parse(out) as { streams: { width: number; height: number; codec_name: string }[] }).streams;
    return { width: s.width, height: s.height, codec: s.codec_name };
  };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "qm-desktop-uploads-"));
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=4000x3000", "-frames:v", "1", "-q:v", "4", join(dir, "big.jpg"));
    // A short H.264 + AAC clip with its header at the end: the page pads its media data to 60 MB.
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=320x240:r=10:d=1", "-f", "lavfi", "-i", "sine=d=1",
      "-c:v", "libx264", "-c:a", "aac", "-shortest", join(dir, "clip.mp4"));
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    session = await startDesktopSession();
    env = session.freshHome();
    page = await WebDriverSession.start(env, [`--service-origin=${dev.url}`]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    await signInPage(page, dev.url, DEMO);
  });
  after(async () => {
    await page?.stop();
    await session?.stop();
    await dev?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("a 4,000 × 3,000 JPEG is stored as 2,868 × 2,151, with no progress reported", async () => {
    const r = await inPage<{ path: string; reports: number }>(
      `const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
       const file = new File([bytes], "big.jpg", { type: "image/jpeg" });
       let reports = 0;
       const path = await t.uploadFile(file, { onProgress: () => reports++ });
       return { path, reports };`,
      readFileSync(join(dir, "big.jpg")).toString("base64"),
    );
    assert.ok(r.value, r.error);
    assert.deepEqual(stored(r.value.path), { width: 2868, height: 2151, codec: "mjpeg" });
    assert.equal(r.value.reports, 0);
  });

  test("a 60 MB MP4 passes its checks and goes up through the host with flat memory", async (t) => {
    const clip = readFileSync(join(dir, "clip.mp4"));
    // ftyp, then mdat, then moov: the page grows the mdat box by the padding it appends to it.
    const made = await inPage<{ size: number; verdict: string }>(
      `const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
       const view = new DataView(bytes.buffer);
       const boxes = [];
       for (let at = 0; at < bytes.length; ) {
         const size = view.getUint32(at);
         boxes.push({ type: String.fromCharCode(...bytes.subarray(at + 4, at + 8)), at, size });
         at += size;
       }
       const mdat = boxes.find((b) => b.type === "mdat");
       const pad = args[1] - bytes.length;
       const header = bytes.slice(mdat.at, mdat.at + 8);
       new DataView(header.buffer).setUint32(0, mdat.size + pad);
       const parts = [bytes.subarray(0, mdat.at), header, bytes.subarray(mdat.at + 8, mdat.at + mdat.size)];
       for (let left = pad; left > 0; left -= 1 << 20) parts.push(new Uint8Array(Math.min(left, 1 << 20)));
       parts.push(bytes.subarray(mdat.at + mdat.size));
       window.__video = new File(parts, "holiday.mp4", { type: "video/mp4" });
       await t.checkVideoFormat(window.__video);
       return { size: window.__video.size, verdict: "pass" };`,
      clip.toString("base64"),
      VIDEO_BYTES,
    );
    assert.deepEqual(made.value, { size: VIDEO_BYTES, verdict: "pass" }, made.error);

    const procs = processes(env);
    assert.equal(procs.web.length >= 1, true, "the web view's process");
    const watched: [string, number][] = [
      ["host", procs.host],
      ...procs.web.map((p): [string, number] => ["web view", p]),
      ...procs.network.map((p): [string, number] => ["network", p]),
    ];
    // The page has just built the 60 MB file out of buffers: start from memory that has settled.
    const base = await settled(watched.map(([, pid]) => pid));
    const peak = [...base];
    const sampler = setInterval(() => {
      watched.forEach(([, pid], i) => {
        peak[i] = Math.max(peak[i], anonMiB(pid));
      });
    }, 50);
    const started = Date.now();
    const up = await inPage<{ path: string; reports: number }>(
      `let reports = 0;
       const path = await t.uploadFile(window.__video, { resize: false, onProgress: () => reports++ });
       return { path, reports };`,
    ).finally(() => clearInterval(sampler));
    const seconds = (Date.now() - started) / 1000;
    assert.ok(up.value, up.error);
    assert.equal(up.value.reports, 0);
    const storedFile = readFileSync(join(dev.service.storageDir, up.value.path));
    assert.equal(storedFile.length, VIDEO_BYTES);
    // The file type box leads and the movie header ends it, as in the clip.
    assert.deepEqual(storedFile.subarray(0, 16), clip.subarray(0, 16));
    assert.deepEqual(storedFile.subarray(-256), clip.subarray(-256));

    const growth = watched.map(([name, pid], i) => ({ name, pid, grew: peak[i] - base[i] }));
    t.diagnostic(
      `60 MB in ${seconds.toFixed(1)} s; anonymous memory grew by ${growth
        .map((g) => `${g.name} ${g.grew.toFixed(1)} MiB`)
        .join(", ")}`,
    );
    // The host carries the bytes: its peak stays flat. The page's figure is printed, not held:
    // the file here is built in the page's memory (a member's comes from disk), and when the
    // script engine frees that and the pieces already sent is its own affair.
    const host = growth.find((g) => g.name === "host");
    assert.ok(host && host.grew < 24, `the host grew by ${host?.grew.toFixed(0)} MiB during a 60 MiB upload`);
  });
});
