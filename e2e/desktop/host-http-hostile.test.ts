import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo, Socket } from "node:net";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { BINARY } from "./app.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";

const run = promisify(execFile);

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage["headers"];
  body: string;
  port: number;
}

// A loopback server that records every request it parses and answers through `handler`.
async function recordingServer(handler: (req: IncomingMessage, res: ServerResponse, body: string) => void) {
  const seen: Seen[] = [];
  const sockets = new Set<Socket>();
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("latin1");
      seen.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers, body, port });
      handler(req, res, body);
    });
  });
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as AddressInfo).port;
  return {
    seen,
    port,
    origin: `http://127.0.0.1:${port}`,
    close: async () => {
      for (const s of sockets) s.destroy();
      await new Promise((r) => server.close(r));
    },
  };
}

// Page-side helpers: a raw /.host/http call with any query the page likes, and reading the body to its end.
const PAGE_HELPERS = `
  const q = (params) => Object.entries(params).map(([k, v]) => k + "=" + encodeURIComponent(v)).join("&");
  const outcome = async (promise) => {
    try {
      const r = await promise;
      try { return { status: r.status, text: await r.text() }; }
      catch (e) { return { status: r.status, bodyError: e.name }; }
    } catch (e) { return { error: e.name }; }
  };`;

interface Outcome {
  status?: number;
  text?: string;
  bodyError?: string;
  error?: string;
}

describe("HTTP through the host against hostile servers and pages", () => {
  let session: DesktopSession;
  let page: WebDriverSession;

  const inPage = <T>(body: string, ...args: unknown[]) =>
    page.executeAsync<T>(
      `const done = arguments[arguments.length - 1];
       const args = Array.from(arguments).slice(0, -1);
       ${PAGE_HELPERS}
       (async () => { ${body} })().then(done, (e) => done({ thrown: e.name + ": " + e.message }));`,
      ...args,
    );

  async function hostPid(): Promise<number> {
    const { stdout } = await run("pgrep", ["-n", "-f", `^${BINARY} --automation`]);
    return Number(stdout.trim());
  }
  const status = (pid: number, field: string) =>
    Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1]);

  before(async () => {
    session = await startDesktopSession();
    page = await WebDriverSession.start(session.freshHome(), ["--http-stall-seconds=2"]);
    await page.waitFor("the client", "return document.readyState === 'complete'");
  });
  after(async () => {
    await page?.stop();
    await session?.stop();
  });

  test("a request is framed by the body it holds, never by a length the page states", async () => {
    const server = await recordingServer((_req, res) => res.end("ok"));
    try {
      const smuggled = "a=1\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      const cases = [
        { name: "whole body, short length", length: "3", streamed: false },
        { name: "whole body, long length", length: "100000", streamed: false },
        { name: "whole body, negative length", length: "-5", streamed: false },
        { name: "whole body, junk length", length: "1e3", streamed: false },
        { name: "pieces, short length", length: "3", streamed: true },
        { name: "pieces, long length", length: "100000", streamed: true },
        { name: "pieces, no length", length: "", streamed: true },
      ];
      for (const c of cases) {
        server.seen.length = 0;
        const r = await inPage<Outcome>(
          `const [url, body, length, streamed, rid] = args;
           const params = { url, rid };
           if (length) params.length = length;
           if (!streamed) return outcome(fetch("/.host/http?" + q(params), { method: "POST", body }));
           params.body = "stream";
           const answer = outcome(fetch("/.host/http?" + q(params), { method: "POST" }));
           await fetch("/.host/http/body?" + q({ rid, last: "1" }), { method: "POST", body });
           return answer;`,
          `${server.origin}/upload`,
          smuggled,
          c.length,
          c.streamed,
          `smuggle-${Math.random()}`,
        );
        await new Promise((resolve) => setTimeout(resolve, 100));
        assert.ok(
          server.seen.every((s) => s.url === "/upload"),
          `${c.name}: the server saw ${server.seen.map((s) => s.url).join(", ")}`,
        );
        const exact = !c.streamed || c.length === "";
        if (exact) {
          assert.equal(r.status, 200, `${c.name}: ${JSON.stringify(r)}`);
          assert.equal(server.seen.length, 1, c.name);
          assert.equal(server.seen[0]?.body, smuggled, c.name);
        } else {
          // Pieces that disagree with the announced length end the transfer in an error.
          assert.ok(r.error || r.bodyError, `${c.name}: ${JSON.stringify(r)}`);
          for (const s of server.seen) assert.ok(s.body.length <= Number(c.length), c.name);
        }
      }
    } finally {
      await server.close();
    }
  });

  test("credentials never follow a redirect to another origin", async () => {
    const target = await recordingServer((_req, res) => res.end("landed"));
    const origin = await recordingServer((req, res) => {
      const to = new URL(req.url ?? "/", "http://x").searchParams.get("to");
      if (to) {
        res.writeHead(Number(new URL(req.url ?? "/", "http://x").searchParams.get("code") ?? 302), { location: to });
        res.end("moved");
      } else {
        res.end("landed");
      }
    });
    try {
      const here = origin.origin;
      const other = target.origin;
      const hop = (to: string, code = 302) => `${here}/hop?code=${code}&to=${encodeURIComponent(to)}`;
      const cases = [
        { name: "same origin", url: hop(`${here}/end`), landsOn: origin, keeps: true },
        { name: "other port", url: hop(`${other}/end`), landsOn: target, keeps: false },
        {
          name: "other host name",
          url: hop(`http://localhost:${origin.port}/end`),
          landsOn: origin,
          keeps: false,
        },
        { name: "same origin, then away", url: hop(hop(`${other}/end`)), landsOn: target, keeps: false },
        { name: "303 to another origin", url: hop(`${other}/end`, 303), landsOn: target, keeps: false },
      ];
      for (const c of cases) {
        origin.seen.length = 0;
        target.seen.length = 0;
        const r = await inPage<Outcome>(
          `return outcome(fetch("/.host/http?" + q({ url: args[0] }), { headers: { authorization: "Bearer secret-token" } }));`,
          c.url,
        );
        assert.equal(r.status, 200, `${c.name}: ${JSON.stringify(r)}`);
        const last = c.landsOn.seen.at(-1);
        assert.ok(last, `${c.name}: the redirect was not followed`);
        assert.equal(last.headers.authorization === "Bearer secret-token", c.keeps, c.name);
        for (const s of target.seen) assert.equal(s.headers.authorization, undefined, `${c.name}: ${s.url}`);
      }

      // A body is never resent across origins: a 307 goes back to the page as it is.
      target.seen.length = 0;
      const kept = await inPage<Outcome>(
        `return outcome(fetch("/.host/http?" + q({ url: args[0] }), { method: "POST", body: "payload",
           headers: { authorization: "Bearer secret-token" } }));`,
        hop(`${other}/end`, 307),
      );
      assert.equal(kept.status, 307);
      assert.equal(target.seen.length, 0);
    } finally {
      await origin.close();
      await target.close();
    }
  });

  test("a body cut short ends the page's stream with an error", async () => {
    const server = await recordingServer((req, res) => {
      const sock = res.socket as Socket;
      switch (req.url) {
        case "/short": // promises 1,000 bytes, sends 10
          sock.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Type: text/plain\r\n\r\n0123456789");
          setTimeout(() => sock.destroy(), 50);
          return;
        case "/chunked-cut":
          sock.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n");
          setTimeout(() => sock.destroy(), 50);
          return;
        case "/stall": // sends a little, then nothing: dropped by the stall rule
          sock.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
          setTimeout(() => sock.destroy(), 30_000);
          return;
        case "/big-cut": {
          // Past the socket buffer, so the page is already reading when the cut comes.
          sock.write("HTTP/1.1 200 OK\r\nContent-Length: 8000000\r\n\r\n");
          sock.write(Buffer.alloc(3_000_000, 97), () => setTimeout(() => sock.destroy(), 200));
          return;
        }
        case "/whole":
          res.end("0123456789");
          return;
        case "/empty":
          res.writeHead(204).end();
          return;
      }
    });
    try {
      const cases = [
        { path: "/short", complete: false },
        { path: "/chunked-cut", complete: false },
        { path: "/stall", complete: false },
        { path: "/big-cut", complete: false },
        { path: "/whole", complete: true, text: "0123456789" },
        { path: "/empty", complete: true, text: "" },
      ];
      for (const c of cases) {
        const r = await inPage<Outcome>(`return outcome(fetch("/.host/http?" + q({ url: args[0] })));`, server.origin + c.path);
        if (c.complete) {
          assert.equal(r.text, c.text, `${c.path}: ${JSON.stringify(r)}`);
        } else {
          assert.ok(r.error || r.bodyError, `${c.path} looked whole: ${JSON.stringify(r).slice(0, 200)}`);
          assert.equal(r.text, undefined, c.path);
        }
      }
    } finally {
      await server.close();
    }
  });

  test("body pieces no transfer owns are refused and not kept", async (t) => {
    const pid = await hostPid();
    const before = status(pid, "RssAnon");
    const r = await inPage<{ statuses: Record<string, number>; ms: number }>(
      `const started = performance.now();
       const piece = new Uint8Array(1 << 20).fill(1);
       const statuses = {};
       const sends = [];
       for (let i = 0; i < 250; i++) {
         // A few ids reused, most fresh: both kinds must be let go.
         const rid = i % 5 === 0 ? "never-started" : "unknown-" + i;
         sends.push(fetch("/.host/http/body?" + q({ rid, last: "0" }), { method: "POST", body: piece })
           .then((r) => { statuses[r.status] = (statuses[r.status] ?? 0) + 1; }));
       }
       await Promise.all(sends);
       return { statuses, ms: performance.now() - started };`,
    );
    assert.equal(r.statuses[200], undefined, JSON.stringify(r));
    const refused = Object.values(r.statuses).reduce((a, b) => a + b, 0);
    assert.equal(refused, 250, JSON.stringify(r));
    const grown = (status(pid, "RssAnon") - before) / 1024;
    t.diagnostic(`250 refused pieces of 1 MiB in ${r.ms.toFixed(0)} ms; the host grew by ${grown.toFixed(1)} MiB`);
    assert.ok(grown < 64, `the host kept ${grown.toFixed(0)} MiB after refusing every piece`);

    // A finished transfer takes no more pieces, and one transfer holds only a few at a time.
    const server = await recordingServer((_req, res) => res.end("ok"));
    try {
      const late = await inPage<{ answer: Outcome; late: number }>(
        `const rid = "finished-" + Math.random();
         const pending = outcome(fetch("/.host/http?" + q({ url: args[0], rid, body: "stream" }), { method: "PUT" }));
         await fetch("/.host/http/body?" + q({ rid, last: "1" }), { method: "POST", body: "x" });
         const answer = await pending;
         const late = await fetch("/.host/http/body?" + q({ rid, last: "1" }), { method: "POST", body: "y" });
         return { answer, late: late.status };`,
        `${server.origin}/put`,
      );
      assert.equal(late.late, 409, JSON.stringify(late));
    } finally {
      await server.close();
    }
  });

  test("numbered pieces sent out of order reach the server in order", async () => {
    const server = await recordingServer((_req, res) => res.end("ok"));
    try {
      const r = await inPage<{ answer: Outcome; statuses: number[] }>(
        `const rid = "shuffled-" + Math.random();
         const pieces = ["aaaa", "bbbb", "cccc", "dd"];
         const answer = outcome(fetch("/.host/http?" + q({ url: args[0], rid, body: "stream", length: "14" }),
                                      { method: "PUT" }));
         // All at once, last first: the host puts them back in order.
         const sends = [3, 1, 2, 0].map((seq) => fetch("/.host/http/body?" + q({ rid, seq: String(seq), last: seq === 3 ? "1" : "0" }),
                                                     { method: "POST", body: pieces[seq] }).then((r) => r.status));
         return { statuses: await Promise.all(sends), answer: await answer };`,
        `${server.origin}/put`,
      );
      assert.equal(r.answer.status, 200, JSON.stringify(r));
      assert.deepEqual(r.statuses, [200, 200, 200, 200]);
      assert.equal(server.seen.at(-1)?.body, "aaaabbbbccccdd");
    } finally {
      await server.close();
    }
  });

  test("many requests at once share a bounded worker", async (t) => {
    const server = await recordingServer((_req, res) => setTimeout(() => res.end("ok"), 20));
    try {
      const pid = await hostPid();
      let peak = 0;
      const sampler = setInterval(() => {
        peak = Math.max(peak, status(pid, "Threads"));
      }, 20);
      const r = await inPage<{ ok: number; other: string[] }>(
        `const all = await Promise.all(Array.from({ length: 1500 }, (_, i) =>
           outcome(fetch("/.host/http?" + q({ url: args[0] + "/n" + i })))));
         return { ok: all.filter((o) => o.status === 200 && o.text === "ok").length,
                  other: all.filter((o) => o.status !== 200).slice(0, 3).map((o) => JSON.stringify(o)) };`,
        server.origin,
      );
      clearInterval(sampler);
      t.diagnostic(`peak of ${peak} host threads for 1,500 requests at once`);
      assert.equal(r.ok, 1500, r.other.join("; "));
      assert.equal(server.seen.length, 1500);
      assert.ok(peak < 100, `the host ran ${peak} threads for 1,500 requests`);
    } finally {
      await server.close();
    }
  });
});
