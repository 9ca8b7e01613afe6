// A page made to run hostile script: calls far past any sane size or nesting must be
// answered with an error by the real program, which keeps answering afterwards.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { type HostAnswer, WebDriverSession } from "./webdriver.ts";

/** Posts `message` (built in the page by `build`) as it is, text or structured value. */
function post(page: WebDriverSession, build: string, ...args: unknown[]): Promise<HostAnswer> {
  return page.executeAsync<HostAnswer>(
    `const done = arguments[arguments.length - 1];
     new Promise((resolve) => resolve(window.webkit.messageHandlers.quillmere.postMessage((() => { ${build} })())))
       .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e?.message ?? e) }));`,
    ...args,
  );
}

describe("hostile page calls", () => {
  let session: DesktopSession;
  let page: WebDriverSession;

  before(async () => {
    session = await startDesktopSession();
    page = await WebDriverSession.start(session.freshHome());
    await page.waitFor("the host bridge", "return !!window.webkit?.messageHandlers?.quillmere");
  });
  after(async () => {
    await page?.stop();
    await session?.stop();
  });

  const stillAnswers = async () => {
    assert.deepEqual(await page.hostCall("sync_tray", { count: 0, groups: [] }), { ok: true, value: null });
    assert.deepEqual(await page.hostCall("plugin:app|version"), { ok: true, value: "0.5.1" });
  };

  test("a call nested 100,000 levels deep is refused and the program keeps answering", async () => {
    for (const open of ["[", '{"a":']) {
      const answer = await post(
        page,
        `const n = 100000, close = arguments[0] === "[" ? "]" : "}";
         return '{"cmd":"sync_tray","args":{"count":1,"groups":' + arguments[0].repeat(n) + close.repeat(n) + "}}";`,
        open,
      );
      assert.deepEqual(answer, { ok: false, error: "host call nested too deeply: more than 64 levels" }, open);
      await stillAnswers();
    }
  });

  test("deeply nested structured values are refused or dropped, and the program keeps answering", async () => {
    // Posted as a value rather than text: the host reads it as JSON and bounds it the same way.
    const answer = await post(
      page,
      `let groups = 1;
       for (let i = 0; i < 20000; i++) groups = [groups];
       return { cmd: "sync_tray", args: { count: 1, groups } };`,
    );
    assert.deepEqual(answer, { ok: false, error: "host call nested too deeply: more than 64 levels" });
    // WebKit does not deliver a value this deep at all; whatever it does, the program lives on.
    await page.execute(
      `let groups = 1;
       for (let i = 0; i < 100000; i++) groups = [groups];
       window.webkit.messageHandlers.quillmere.postMessage({ cmd: "sync_tray", args: { count: 1, groups } })
         .catch(() => {});`,
    );
    await stillAnswers();
  });

  test("a call over 1 MiB is refused, as text or as a structured value", async () => {
    const text = await post(
      page,
      `return JSON.stringify({ cmd: "set_appearance", args: { mode: "x".repeat(2 * 1024 * 1024) } });`,
    );
    assert.deepEqual(text, { ok: false, error: "host call too large: more than 1048576 bytes" });
    const structured = await post(page, `return { cmd: "set_appearance", args: { mode: "x".repeat(2 * 1024 * 1024) } };`);
    assert.deepEqual(structured, { ok: false, error: "host call too large: more than 1048576 bytes" });
    // Brackets inside a text are not nesting.
    assert.deepEqual(await page.hostCall("set_appearance", { mode: "[".repeat(100_000) }), { ok: true, value: null });
    await stillAnswers();
  });

  test("the client's largest calls fit: 200 groups with long names, a badge picture", async () => {
    const groups = Array.from({ length: 200 }, (_, i) => ({
      id: -i,
      name: `Board \u{1F4CB} "EMEA" <${i}> ${"\u00e9".repeat(120)}`,
      unread: i,
    }));
    assert.deepEqual(await page.hostCall("sync_tray", { count: 200, groups, paused: false }), { ok: true, value: null });
    // Drawn and encoded the way the client draws its badge, at twice the size.
    const badge = await page.executeAsync<HostAnswer>(
      `const done = arguments[arguments.length - 1];
       const canvas = document.createElement("canvas");
       canvas.width = 64; canvas.height = 64;
       const ctx = canvas.getContext("2d");
       ctx.fillStyle = "#c0392b"; ctx.beginPath(); ctx.arc(32, 32, 32, 0, Math.PI * 2); ctx.fill();
       ctx.fillStyle = "#fff"; ctx.font = "bold 26px sans-serif"; ctx.fillText("99+", 8, 40);
       canvas.toBlob(async (blob) => {
         const png = Array.from(new Uint8Array(await blob.arrayBuffer()));
         window.webkit.messageHandlers.quillmere.postMessage(JSON.stringify({ cmd: "set_taskbar_badge", args: { png } }))
           .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e?.message ?? e) }));
       }, "image/png");`,
    );
    assert.deepEqual(badge, { ok: true, value: null });
  });
});
