// Saving and copying media in the desktop program: the host downloads a file straight into the
// path picked in its save dialog (answered here through --save-dialog), and copies pictures to
// the X clipboard as PNG. Files come from a devservice's storage, failures from a server of our own.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";

const run = promisify(execFile);
const clipboardTool = join(import.meta.dirname, "../../build/host/tests/x_clipboard");

async function picture(file: string, size = "320x240"): Promise<Buffer> {
  await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc=size=${size}`, "-frames:v", "1", "-update", "1", file]);
  return readFileSync(file);
}

/** Width and height from a PNG's header. */
function pngSize(png: Buffer): [number, number] {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "a PNG signature");
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

describe("saving and copying media", () => {
  let session: DesktopSession;
  let dev: RunningDevService;
  let page: WebDriverSession;
  let env: NodeJS.ProcessEnv;
  let hostile: Server;
  let hostileOrigin = "";
  let saved = "";
  let work = "";
  let png: Buffer;
  let jpeg: Buffer;
  const requests = new Map<string, number>();

  const stored = (name: string) => `${dev.url}storage/seed/media/${name}`;
  const hook = <T>(body: string, ...args: unknown[]) =>
    page.executeAsync<T>(
      `const done = arguments[arguments.length - 1];
       const media = window.__quillmereTest.media;
       (async () => { ${body} })().then(done, (e) => done("threw: " + e));`,
      ...args,
    );
  const toasts = () =>
    page.execute<string[]>("return [...document.querySelectorAll('.qm-toast')].map((t) => t.textContent)");
  const savedFiles = () => readdirSync(saved).sort();

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "qm-media-"));
    saved = join(work, "saved");
    mkdirSync(saved);
    session = await startDesktopSession();
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "none", testControls: true, log: () => {} });
    const media = join(dev.service.storageDir, "seed", "media");
    mkdirSync(media, { recursive: true });
    png = await picture(join(media, "sunset.png"));
    jpeg = await picture(join(media, "harbour-view.jpg"), "640x360");

    // Answers each path's first request (the page reading the type) well and fails later ones,
    // each in its own way.
    const body = Buffer.alloc(256 * 1024, 3);
    hostile = createServer((req, res) => {
      const path = new URL(req.url ?? "/", "http://x").pathname;
      const seen = (requests.get(path) ?? 0) + 1;
      requests.set(path, seen);
      const head = { "content-type": "image/png", "content-length": String(body.length) };
      if (path === "/cut-short.png") {
        res.writeHead(200, head);
        res.write(body.subarray(0, body.length / 2));
        setTimeout(() => res.destroy(), 50);
      } else if (seen === 1) {
        res.writeHead(200, head);
        res.end(body);
      } else if (path === "/gone.png") {
        res.writeHead(404, { "content-type": "text/plain" });
        res.end("not found");
      } else if (path === "/elsewhere.png") {
        res.writeHead(302, { location: "http://example.com/elsewhere.png" });
        res.end();
      } else {
        res.writeHead(200, { "content-type": "image/png", "content-length": String(body.length * 2) });
        res.end(body);
      }
    });
    await new Promise<void>((r) => hostile.listen(0, "127.0.0.1", () => r()));
    hostileOrigin = `http://127.0.0.1:${(hostile.address() as AddressInfo).port}`;

    env = session.freshHome();
    page = await WebDriverSession.start(env, [`--service-origin=${dev.url}`, `--save-dialog=${saved}`]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest?.media)");
  });
  after(async () => {
    await page?.stop();
    await dev?.close();
    await new Promise((r) => hostile?.close(r));
    await session?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  test("Save in the viewer writes the stored picture byte for byte under its own name", async () => {
    await page.execute(
      "window.__closeViewer = window.__quillmereTest.media.openViewer([{ url: arguments[0] }, { url: arguments[1] }], 1)",
      stored("sunset.png"),
      stored("harbour-view.jpg"),
    );
    const label = await page.waitFor<string>(
      "the viewer",
      "return document.querySelector('[role=dialog]')?.getAttribute('aria-label')",
    );
    assert.equal(label, "Media 2 of 2");
    await page.execute("document.querySelector('[aria-label=Save]').click()");
    await page.waitFor("the saved toast", "return [...document.querySelectorAll('.qm-toast')].some((t) => t.textContent === 'Saved')");
    assert.deepEqual(savedFiles(), ["harbour-view.jpg"]);
    assert.ok(readFileSync(join(saved, "harbour-view.jpg")).equals(jpeg), "the saved file is the stored one");
    await page.execute("window.__closeViewer()");
  });

  test("the page hears the download's progress up to its full size", async () => {
    const progress = await hook<Array<{ received: number; total: number | null }>>(
      `const seen = [];
       const outcome = await media.saveMedia(arguments[0], { onProgress: (p) => seen.push(p) });
       if (outcome !== "saved") throw new Error(outcome);
       return seen;`,
      stored("sunset.png"),
    );
    assert.ok(progress.length >= 1);
    assert.deepEqual(progress.at(-1), { received: png.length, total: png.length });
    assert.ok(readFileSync(join(saved, "sunset.png")).equals(png));
  });

  for (const [what, path] of [
    ["a body cut short", "/cut-short.png"],
    ["a 404 by the time of the download", "/gone.png"],
    ["a redirect to an address the host may not reach", "/elsewhere.png"],
    ["a body shorter than its announced length", "/short.png"],
  ] as const) {
    test(`${what} leaves the chosen path as it was and nothing beside it`, async () => {
      const name = path.slice(1);
      writeFileSync(join(saved, name), "the member's older file");
      const before = savedFiles();
      const outcome = await hook<string>("return media.saveMedia(arguments[0]);", `${hostileOrigin}${path}`);
      assert.equal(outcome, "failed");
      assert.equal(readFileSync(join(saved, name), "utf8"), "the member's older file");
      assert.deepEqual(savedFiles(), before, "no partial or temporary file");
      assert.ok((await toasts()).includes("Could not save the image."));
      assert.ok((requests.get(path) ?? 0) >= 2, "the host did try to download it");
    });
  }

  test("the download route takes only POSTs, picked paths and allowed addresses", async () => {
    const picked = join(saved, "sunset.png");
    const cases: Array<[string, string, string, string, number]> = [
      ["GET", stored("sunset.png"), picked, "a", 405],
      ["POST", stored("sunset.png"), join(saved, "never-picked.png"), "b", 403],
      ["POST", stored("sunset.png"), "/etc/passwd", "c", 403],
      ["POST", "http://example.com/sunset.png", picked, "d", 403],
      ["POST", "file:///etc/passwd", picked, "e", 403],
      ["POST", stored("sunset.png"), picked, "", 400],
      ["POST", stored("sunset.png"), picked, "x".repeat(65), 400],
    ];
    for (const [method, url, path, rid, status] of cases) {
      const answer = await page.executeAsync<number>(
        `const [method, url, path, rid, done] = arguments;
         const q = new URLSearchParams({ url, path, rid }).toString().replaceAll("+", "%20");
         fetch("/.host/fs/download?" + q, { method }).then((r) => done(r.status), () => done(-1));`,
        method,
        url,
        path,
        rid,
      );
      assert.equal(answer, status, `${method} ${url} → ${path}`);
    }
    assert.deepEqual(savedFiles().filter((f) => f.startsWith(".")), []);
  });

  test("copying puts a PNG on the clipboard: a PNG as stored, a JPEG drawn again", async () => {
    assert.equal(await hook<boolean>("return media.copyImage(arguments[0]);", stored("sunset.png")), true);
    const first = await run(clipboardTool, ["image/png"], { env, encoding: "buffer", maxBuffer: 64 << 20 });
    assert.ok(first.stdout.equals(png), "the stored PNG itself");

    assert.equal(await hook<boolean>("return media.copyImage(arguments[0]);", stored("harbour-view.jpg")), true);
    const second = await run(clipboardTool, ["image/png"], { env, encoding: "buffer", maxBuffer: 64 << 20 });
    assert.deepEqual(pngSize(second.stdout), [640, 360]);
    assert.ok((await toasts()).includes("Image copied"));
  });
});
