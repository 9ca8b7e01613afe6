import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { once } from "node:events";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { crc32, createDeflate } from "node:zlib";
import { waitForWindow } from "./app.ts";
import { startKeyring } from "./keyring.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";

const run = promisify(execFile);

const call = (page: WebDriverSession, cmd: string, args: unknown = {}) => page.hostCall(cmd, args);

function pngChunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([head, body, crc]);
}

/** A transparent RGBA PNG; `idat` replaces the picture data when given. */
async function png(width: number, height: number, idat?: Buffer): Promise<Buffer> {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  if (!idat) {
    // Compressed row by row: the whole picture would not fit in memory comfortably.
    const deflate = createDeflate({ level: 9 });
    const pieces: Buffer[] = [];
    deflate.on("data", (c: Buffer) => pieces.push(c));
    const row = Buffer.alloc(width * 4 + 1);
    for (let y = 0; y < height; y++) if (!deflate.write(row)) await once(deflate, "drain");
    deflate.end();
    await once(deflate, "end");
    idat = Buffer.concat(pieces);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", ihdr),
    pngChunk("IDAT", idat),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Peak resident memory of a process, in MB. */
function peakMb(pid: number): number {
  const kb = Number(/^VmHWM:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1]);
  return kb / 1024;
}

describe("host facilities", () => {
  let session: DesktopSession;
  let page: WebDriverSession;
  let env: NodeJS.ProcessEnv;

  before(async () => {
    session = await startDesktopSession();
    env = session.freshHome();
    await startKeyring(env);
    page = await WebDriverSession.start(env);
    await page.waitFor("the client", "return document.readyState === 'complete'");
  });
  after(async () => {
    await page?.stop();
    await session?.stop();
  });

  test("secrets go to the system's secret store and come back", async () => {
    assert.deepEqual(await call(page, "plugin:secret-store|get", { key: "token" }), { ok: true, value: null });
    assert.deepEqual(await call(page, "plugin:secret-store|set", { key: "token", value: "42|s3cret" }), { ok: true, value: null });
    assert.deepEqual(await call(page, "plugin:secret-store|get", { key: "token" }), { ok: true, value: "42|s3cret" });
    const { stdout } = await run("secret-tool", ["lookup", "key", "token"], { env });
    assert.equal(stdout, "42|s3cret");
    assert.deepEqual(await call(page, "plugin:secret-store|delete", { key: "token" }), { ok: true, value: null });
    assert.deepEqual(await call(page, "plugin:secret-store|get", { key: "token" }), { ok: true, value: null });
    const bad = await call(page, "plugin:secret-store|set", { key: "token", value: 5 });
    assert.equal(bad.ok, false);
  });

  test("the login item starts the program hidden and can be switched off", async () => {
    const entry = join(env.XDG_CONFIG_HOME as string, "autostart", "com.quillmere.desktop.desktop");
    assert.deepEqual(await call(page, "plugin:autostart|is_enabled"), { ok: true, value: false });
    assert.deepEqual(await call(page, "plugin:autostart|enable"), { ok: true, value: null });
    assert.match(readFileSync(entry, "utf8"), /^Exec=".*\/quillmere" --hidden$/m);
    assert.deepEqual(await call(page, "plugin:autostart|is_enabled"), { ok: true, value: true });
    assert.deepEqual(await call(page, "plugin:autostart|disable"), { ok: true, value: null });
    assert.equal(existsSync(entry), false);
    assert.deepEqual(await call(page, "plugin:autostart|is_enabled"), { ok: true, value: false });
  });

  test("event subscriptions are confirmed with distinct ids", async () => {
    const a = await call(page, "plugin:event|listen", { event: "open-chat" });
    const b = await call(page, "plugin:event|listen", { event: "pause-alerts" });
    assert.equal(a.ok && b.ok, true);
    assert.notEqual(a.value, b.value);
    assert.equal((await call(page, "plugin:event|listen", {})).ok, false);
  });

  test("only a path picked in the save dialog can be written", async () => {
    const answer = await page.executeAsync<{ status: number; text: string }>(
      `const done = arguments[arguments.length - 1];
       fetch("/.host/fs/write_file?path=" + encodeURIComponent("/tmp/qm-not-picked.txt"), { method: "POST", body: "x" })
         .then(async (r) => done({ status: r.status, text: await r.text() }));`,
    );
    assert.equal(answer.status, 403);
    assert.equal(existsSync("/tmp/qm-not-picked.txt"), false);
  });

  test("a picture reaches the clipboard; other bytes are refused", async () => {
    const answers = await page.executeAsync<number[]>(
      `const done = arguments[arguments.length - 1];
       const canvas = document.createElement("canvas");
       canvas.width = 4; canvas.height = 3;
       canvas.toBlob(async (png) => {
         // Bodies go to the host as bytes: the web view cannot hand over a Blob's contents.
         const post = (body) => fetch("/.host/clipboard/write_image", { method: "POST", body }).then((r) => r.status);
         done([await post(await png.arrayBuffer()), await post("not a picture")]);
       }, "image/png");`,
    );
    assert.deepEqual(answers, [200, 400]);
  });

  test("copies at once go one at a time: the others are refused, and the next one goes through", async (t) => {
    const statuses = await page.executeAsync<number[]>(
      `const done = arguments[arguments.length - 1];
       const body = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       Promise.all(Array.from({ length: 30 }, () =>
         fetch("/.host/clipboard/write_image", { method: "POST", body }).then((r) => r.status))).then(done);`,
      (await png(600, 400)).toString("base64"),
    );
    t.diagnostic(`${statuses.filter((s) => s === 429).length} of 30 refused while another was being read`);
    assert.ok(statuses.every((s) => s === 200 || s === 429), statuses.join(","));
    assert.ok(statuses.includes(200));
    const next = await page.executeAsync<number>(
      `const done = arguments[arguments.length - 1];
       const body = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       fetch("/.host/clipboard/write_image", { method: "POST", body }).then((r) => done(r.status));`,
      (await png(20, 20)).toString("base64"),
    );
    assert.equal(next, 200);
  });

  test("a clipboard picture's declared size is checked before it is decoded", async () => {
    const { stdout } = await run("xdotool", ["getwindowpid", await waitForWindow(env)], { env });
    const pid = Number(stdout.trim());
    const huge = await png(12_000, 12_000); // about 560 KB, 576 MB once decoded
    const cases: Array<[string, Buffer, number, string]> = [
      [
        "12000 × 12000",
        huge,
        413,
        "picture too large: 12000 \u00d7 12000 pixels, at most 40000000 allowed",
      ],
      ["zero width", await png(0, 10, Buffer.alloc(0)), 400, "not a PNG picture: its width or height is out of range"],
      [
        "a header and no picture data",
        Buffer.concat([(await png(64, 64)).subarray(0, 33), pngChunk("IEND", Buffer.alloc(0))]),
        400,
        "not a PNG picture: it does not decode",
      ],
      ["a JPEG", Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10]), 400, "not a PNG picture: wrong signature"],
      ["just the signature", huge.subarray(0, 8), 400, "not a PNG picture: it ends within its header"],
    ];
    const before = peakMb(pid);
    for (const [what, bytes, status, text] of cases) {
      const answer = await page.executeAsync<{ status: number; text: string }>(
        `const done = arguments[arguments.length - 1];
         const body = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         fetch("/.host/clipboard/write_image", { method: "POST", body })
           .then(async (r) => done({ status: r.status, text: await r.text() }));`,
        bytes.toString("base64"),
      );
      assert.deepEqual(answer, { status, text }, what);
    }
    // Decoding it would have taken 576 MB at once.
    assert.ok(peakMb(pid) - before < 100, `peak memory grew from ${before} MB to ${peakMb(pid)} MB`);
    const small = await png(300, 200);
    const copied = await page.executeAsync<number>(
      `const done = arguments[arguments.length - 1];
       const body = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       fetch("/.host/clipboard/write_image", { method: "POST", body }).then((r) => done(r.status));`,
      small.toString("base64"),
    );
    assert.equal(copied, 200);
  });

  test("the web process collects its whole heap each time and keeps it at twice what is live", async () => {
    const children = async (pid: number) => {
      const { stdout } = await run("pgrep", ["-P", String(pid)]).catch(() => ({ stdout: "" }));
      return stdout.split(/\s+/).filter(Boolean).map(Number);
    };
    const [host] = await children(page.driverPid as number);
    const web = (await children(host as number)).filter((pid) =>
      readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces"),
    );
    assert.ok(web.length > 0, "no web process under the program");
    for (const pid of web) {
      const environ = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      for (const setting of ["JSC_useGenerationalGC=false", "JSC_heapGrowthMaxIncrease=1"]) {
        assert.ok(environ.includes(setting), `web process ${pid} without ${setting}`);
      }
    }
  });
});
