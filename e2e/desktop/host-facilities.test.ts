import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { startKeyring } from "./keyring.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";

const run = promisify(execFile);

const call = (page: WebDriverSession, cmd: string, args: unknown = {}) => page.hostCall(cmd, args);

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
});
