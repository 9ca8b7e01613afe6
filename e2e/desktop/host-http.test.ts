import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startDevService } from "../../devservice/src/index.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";

// The page's HTTP through the host, against the local service: methods, headers and bodies
// in both directions, ranges, refusals and aborts.
describe("HTTP through the host", () => {
  let session: DesktopSession;
  let page: WebDriverSession;
  let dev: Awaited<ReturnType<typeof startDevService>>;

  // Runs in the page: a fetch through the host's /.host/http route; answers status, headers and body facts.
  const hostFetch = (url: string, init: Record<string, unknown> = {}, bodyBytes?: number) =>
    page.executeAsync<{ ok: boolean; status?: number; headers?: Record<string, string>; text?: string; error?: string }>(
      `const [url, init, bodyBytes, done] = arguments;
       if (bodyBytes) init.body = new Uint8Array(bodyBytes).map((_, i) => (i * 7) & 255);
       fetch("/.host/http?url=" + encodeURIComponent(url), init)
         .then(async (r) => done({ ok: true, status: r.status, headers: Object.fromEntries(r.headers), text: await r.text() }),
               (e) => done({ ok: false, error: e.name + ": " + e.message }));`,
      url,
      init,
      bodyBytes ?? 0,
    );

  before(async () => {
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    session = await startDesktopSession();
    page = await WebDriverSession.start(session.freshHome());
    await page.waitFor("the client", "return document.readyState === 'complete'");
  });
  after(async () => {
    await page?.stop();
    await session?.stop();
    await dev?.close();
  });

  const at = (path: string) => new URL(path, dev.url).toString();

  async function signIn(): Promise<string> {
    const r = await hostFetch(at("dev/test/sign-in"), {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: "demo@quillmere.test" }),
    });
    assert.equal(r.status, 200, r.text);
    const token = JSON.parse(r.text as string).data?.token ?? JSON.parse(r.text as string).token;
    assert.ok(token, r.text);
    return token;
  }

  test("requests carry method, headers and body; answers keep status and headers", async () => {
    const token = await signIn();
    const me = await hostFetch(at("api/users"), { headers: { authorization: `Bearer ${token}`, accept: "application/json" } });
    assert.equal(me.status, 200);
    assert.match(me.headers?.["content-type"] ?? "", /application\/json/);
    assert.equal(JSON.parse(me.text as string).data.user.email, "demo@quillmere.test");

    const anonymous = await hostFetch(at("api/users"), { headers: { accept: "application/json" } });
    assert.equal(anonymous.status, 401, "an error status is an answer, not a failure");
    assert.equal(JSON.parse(anonymous.text as string).success, false);
  });

  test("a large upload streams to a presigned address and reads back intact, also by range", async () => {
    const token = await signIn();
    const grant = await hostFetch(at("api/generate-presigned-url"), {
      method: "POST",
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json", accept: "application/json" },
      body: JSON.stringify({ file_name: "clip.mp4" }),
    });
    assert.equal(grant.status, 200, grant.text);
    const { presigned_url: put, file_path: path, headers } = JSON.parse(grant.text as string).data;
    const size = 12 * 1024 * 1024;
    const uploaded = await hostFetch(put, { method: "PUT", headers: headers ?? {} }, size);
    assert.ok(uploaded.status && uploaded.status < 300, `${uploaded.status} ${uploaded.text}`);

    const digest = await page.executeAsync<{ size: number; same: boolean; range: string; rangeStatus: number }>(
      `const [url, size, done] = arguments;
       const expected = new Uint8Array(size).map((_, i) => (i * 7) & 255);
       const proxied = "/.host/http?url=" + encodeURIComponent(url);
       Promise.all([
         fetch(proxied).then((r) => r.arrayBuffer()),
         fetch(proxied, { headers: { range: "bytes=10-19" } }),
       ]).then(async ([whole, part]) => {
         const got = new Uint8Array(whole);
         const slice = new Uint8Array(await part.arrayBuffer());
         done({ size: got.length, same: got.every((b, i) => b === expected[i]),
                range: Array.from(slice).join(","), rangeStatus: part.status });
       });`,
      new URL(`/storage/${path}`, dev.url).toString(),
      size,
    );
    assert.equal(digest.size, size);
    assert.equal(digest.same, true);
    assert.equal(digest.rangeStatus, 206);
    assert.equal(digest.range, Array.from({ length: 10 }, (_, i) => ((10 + i) * 7) & 255).join(","));
  });

  test("a file-like body streams to the host in pieces", async () => {
    const token = await signIn();
    const grant = await hostFetch(at("api/generate-presigned-url"), {
      method: "POST",
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json", accept: "application/json" },
      body: JSON.stringify({ file_name: "voice.m4a" }),
    });
    const { presigned_url: put, file_path: path, headers } = JSON.parse(grant.text as string).data;
    const size = 5 * 1024 * 1024 + 123;
    const result = await page.executeAsync<{ status: number; same: boolean; size: number }>(
      `const [put, get, headers, size, done] = arguments;
       const bytes = new Uint8Array(size).map((_, i) => (i * 13) & 255);
       const blob = new Blob([bytes]);
       const rid = "stream-" + Math.random();
       const q = (params) => new URLSearchParams(params).toString();
       const answer = fetch("/.host/http?" + q({ url: put, rid, length: String(size), body: "stream" }),
                            { method: "PUT", headers });
       (async () => {
         const piece = 1 << 20;
         for (let at = 0; at < size; at += piece) {
           const last = at + piece >= size ? "1" : "0";
           const chunk = await blob.slice(at, at + piece).arrayBuffer();
           await fetch("/.host/http/body?" + q({ rid, last }), { method: "POST", body: chunk });
         }
       })();
       const r = await answer;
       const back = new Uint8Array(await (await fetch("/.host/http?" + q({ url: get }))).arrayBuffer());
       done({ status: r.status, size: back.length, same: back.every((b, i) => b === bytes[i]) });`,
      put,
      at(`storage/${path}`),
      headers ?? {},
      size,
    );
    assert.ok(result.status < 300, String(result.status));
    assert.equal(result.size, size);
    assert.equal(result.same, true);
  });

  test("addresses outside the list fail like a network error", async () => {
    for (const url of ["http://10.1.2.3/", "https://evil.example/", "http://localhost.evil.example/", "file:///etc/passwd"]) {
      const r = await hostFetch(url);
      assert.equal(r.ok, false, url);
      assert.match(r.error ?? "", /^TypeError/, url);
    }
  });

  test("aborting a request ends it in the page at once", async () => {
    await fetch(at("dev/test/latency"), {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ ms: 5000 }),
    });
    try {
      const outcome = await page.executeAsync<{ error: string; ms: number }>(
        `const [url, done] = arguments;
         const controller = new AbortController();
         const rid = "abort-test";
         const started = performance.now();
         fetch("/.host/http?rid=" + rid + "&url=" + encodeURIComponent(url), { signal: controller.signal })
           .then(() => done({ error: "answered", ms: performance.now() - started }),
                 (e) => done({ error: e.name, ms: performance.now() - started }));
         setTimeout(() => {
           controller.abort();
           window.webkit.messageHandlers.quillmere.postMessage({ cmd: "plugin:http|fetch_cancel", args: { rid } });
         }, 200);`,
        at("api/faqs"),
      );
      assert.equal(outcome.error, "AbortError");
      assert.ok(outcome.ms < 2000, `${outcome.ms} ms`);
    } finally {
      await fetch(at("dev/test/reset"), { method: "POST" });
    }
  });
});
