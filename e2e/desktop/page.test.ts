import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launch } from "./app.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";

const DIST = join(import.meta.dirname, "../../client/dist");

describe("the packed client in the web view", () => {
  let session: DesktopSession;
  let page: WebDriverSession;

  before(async () => {
    session = await startDesktopSession();
    page = await WebDriverSession.start(session.freshHome());
    await page.waitFor("the client to render", "return document.querySelector('#root h1')?.textContent");
  });
  after(async () => {
    await page?.stop();
    await session?.stop();
  });

  test("is served from the private scheme", async () => {
    assert.match(await page.currentUrl(), /^quillmere-app:\/\/main\//);
  });

  test("document and main script arrive decompressed with their content types", async () => {
    const mainScript = readdirSync(join(DIST, "assets")).find((f) => /^index-.{8}\.js$/.test(f));
    assert.ok(mainScript);
    const files = [
      ["/", "index.html", "text/html; charset=utf-8"],
      [`/assets/${mainScript}`, `assets/${mainScript}`, "text/javascript; charset=utf-8"],
      ["/icon.png", "icon.png", "image/png"],
    ];
    for (const [url, file, type] of files) {
      const served = await page.executeAsync<{ status: number; type: string; bytes: number[]; policy: string | null }>(
        `const done = arguments[arguments.length - 1];
         fetch(arguments[0]).then(async (r) => done({
           status: r.status, type: r.headers.get("content-type"),
           policy: r.headers.get("content-security-policy"),
           bytes: [...new Uint8Array(await r.arrayBuffer())] }));`,
        url,
      );
      assert.equal(served.status, 200, url);
      assert.equal(served.type, type, url);
      assert.deepEqual(Buffer.from(served.bytes), readFileSync(join(DIST, file)), url);
      assert.equal(served.policy !== null, file === "index.html", `policy only on documents: ${url}`);
    }
  });

  test("a development build shows pictures from a loopback service over plain HTTP", async () => {
    const png = readFileSync(join(DIST, "icon.png"));
    const server = createServer((_req, res) => res.writeHead(200, { "content-type": "image/png" }).end(png));
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const { port } = server.address() as AddressInfo;
      const widths = await page.executeAsync<number[]>(
        `const done = arguments[arguments.length - 1];
         Promise.all(arguments[0].map((src) => new Promise((resolve) => {
           const img = new Image();
           img.onload = () => resolve(img.naturalWidth);
           img.onerror = () => resolve(0);
           img.src = src;
         }))).then(done);`,
        [`http://127.0.0.1:${port}/a.png`, `http://localhost:${port}/b.png`],
      );
      assert.ok(widths.every((w) => w > 0), `widths ${widths}`);
    } finally {
      await new Promise((r) => server.close(r));
    }
  });

  test("unknown files are not found, in-app routes get the document", async () => {
    const answers = await page.executeAsync<Array<{ status: number; text: string }>>(
      `const done = arguments[arguments.length - 1];
       Promise.all(arguments[0].map((u) => fetch(u).then(async (r) => ({ status: r.status, text: await r.text() }))))
         .then(done);`,
      ["/missing.js", "/assets/..%2f..%2findex.html", "/..%2f..%2f..%2fetc%2fpasswd", "/chat/42", "/%2e%2e/%2e%2e/etc/passwd"],
    );
    const [missing, encodedSlash, passwd, route, dotted] = answers;
    assert.deepEqual(missing, { status: 404, text: "not found" });
    assert.deepEqual(encodedSlash, { status: 404, text: "not found" });
    assert.deepEqual(passwd, { status: 404, text: "not found" });
    assert.equal(route.status, 200);
    assert.match(route.text, /<div id="root"><\/div>/);
    // The web view resolves %2e%2e itself, staying inside the packed tree: the document, never a file.
    assert.equal(dotted.text, route.text);
  });

  test("an inline script injected into the document does not run", async () => {
    const outcome = await page.executeAsync<{ ran: boolean; violated: string | null; evalBlocked: boolean }>(
      `const done = arguments[arguments.length - 1];
       let violated = null;
       document.addEventListener("securitypolicyviolation", (e) => { violated = e.violatedDirective; });
       const s = document.createElement("script");
       s.textContent = "window.__injected = true";
       document.body.append(s);
       let evalBlocked = false;
       try { (0, eval)("1"); } catch { evalBlocked = true; }
       setTimeout(() => done({ ran: window.__injected === true, violated, evalBlocked }), 300);`,
    );
    assert.equal(outcome.ran, false);
    assert.match(outcome.violated ?? "", /^script-src/);
    assert.equal(outcome.evalBlocked, true);
  });

  test("the page cannot frame itself or anything else", async () => {
    const violations = await page.executeAsync<string[]>(
      `const done = arguments[arguments.length - 1];
       const seen = [];
       document.addEventListener("securitypolicyviolation", (e) => seen.push(e.violatedDirective));
       for (const src of [location.href, "https://example.com/"]) {
         const f = document.createElement("iframe");
         f.src = src;
         document.body.append(f);
       }
       setTimeout(() => done(seen), 500);`,
    );
    assert.deepEqual(violations, ["frame-src", "frame-src"]);
  });

  test("find in page counts matches and finishes", async () => {
    const find = (args: unknown) => page.hostCall("plugin:webview|find", args);
    const found = await find({ text: "quillmere" });
    assert.ok(found.ok && (found.value as { matches: number }).matches >= 1, JSON.stringify(found));
    assert.deepEqual(await find({ text: "no such words here" }), { ok: true, value: { matches: 0 } });
    assert.deepEqual(await find({ text: "" }), { ok: false, error: "webview|find needs a text" });
    assert.deepEqual(await page.hostCall("plugin:webview|find_finish"), { ok: true, value: null });
  });

  test("facility calls outside the permission set are refused; listed ones answer", async () => {
    assert.deepEqual(await page.hostCall("plugin:app|version"), { ok: true, value: "0.5.1" });
    for (const [cmd, args] of [
      ["plugin:fs|read_file", { path: "/etc/passwd" }],
      ["plugin:window|create", {}],
      ["plugin:dialog|open", {}],
      ["plugin:opener|open_url", { url: "file:///etc/passwd" }],
      ["plugin:http|fetch", { url: "http://10.0.0.1/" }],
      ["no_such_command", {}],
    ] as const) {
      const r = await page.hostCall(cmd, args);
      assert.equal(r.ok, false, cmd);
      assert.match(r.error ?? "", /not allowed|unknown command/, cmd);
    }
  });
});

describe("a start by link", () => {
  test("keeps the quillmere: link for the page; later links reach the running program", async () => {
    const session = await startDesktopSession();
    const env = session.freshHome();
    const link = "quillmere://magic-link/consume?code=4fj29&email=ada%40example.com";
    const page = await WebDriverSession.start(env, [
      "--unique",
      "--service-origin=http://127.0.0.1:4999",
      link,
      "https://not-a-link.example/",
    ]);
    try {
      assert.deepEqual(await page.hostCall("plugin:deep-link|get_current"), { ok: true, value: [link] });

      // A test may point the page at its own service.
      assert.deepEqual(await page.execute("return window.__quillmereServiceConfig"), {
        apiBase: "http://127.0.0.1:4999/",
        reverbHost: "127.0.0.1",
        reverbPort: 4999,
        reverbScheme: "http",
      });

      await page.execute(`window.__links = []; window.__quillmere.listen("deep-link", (l) => window.__links.push(l));`);
      const second = launch(env, ["quillmere://chat/42"]);
      assert.equal(await second.exited, 0);
      assert.deepEqual(await page.waitFor("the later link", "return window.__links.length && window.__links"), [
        ["quillmere://chat/42"],
      ]);
    } finally {
      await page.stop();
      await session.stop();
    }
  });
});
