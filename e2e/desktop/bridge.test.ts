import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { startDevService } from "../../devservice/src/index.ts";
import { BINARY, until } from "./app.ts";
import { startKeyring } from "./keyring.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { alive } from "./tray.ts";
import { WebDriverSession } from "./webdriver.ts";

const run = promisify(execFile);

// The client's own bridge and session store in the real program, against the devservice.
describe("the desktop bridge", () => {
  let session: DesktopSession;
  let env: NodeJS.ProcessEnv;
  let page: WebDriverSession;
  let dev: Awaited<ReturnType<typeof startDevService>>;
  const at = (path: string) => new URL(path, dev.url).toString();

  const openPage = async () => {
    const p = await WebDriverSession.start(env);
    await p.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    return p;
  };
  /** Runs `body` with `bridge` and `session` in scope; its value comes back. */
  const inPage = <T>(body: string, ...args: unknown[]) =>
    page.executeAsync<T>(
      `const done = arguments[arguments.length - 1];
       const { bridge, sessionStore: session } = window.__quillmereTest;
       (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
         .then((value) => done({ value }), (e) => done({ error: e.name + ": " + e.message }));`,
      ...args,
    );

  async function hostPid(): Promise<number> {
    const { stdout } = await run("pgrep", ["-n", "-f", `^${BINARY} --automation`]);
    return Number(stdout.trim());
  }
  const peakKiB = (pid: number) => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1]);

  before(async () => {
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    session = await startDesktopSession();
    env = session.freshHome();
    await startKeyring(env);
    page = await openPage();
  });
  after(async () => {
    await page?.stop();
    await session?.stop();
    await dev?.close();
  });

  async function token(): Promise<string> {
    const r = await fetch(at("dev/test/sign-in"), {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: "demo@quillmere.test" }),
    });
    const json = (await r.json()) as { data?: { token?: string }; token?: string };
    return (json.data?.token ?? json.token) as string;
  }

  test("hostFetch reaches the service on loopback and nothing off the list", async () => {
    const ok = await inPage<{ value: number }>(`return (await bridge.hostFetch(args[0])).status;`, at("api/faqs"));
    assert.ok(ok.value === 200 || ok.value === 401, JSON.stringify(ok));
    const refused = await inPage<{ error?: string }>(`return (await bridge.hostFetch("http://10.9.8.7/")).status;`);
    assert.match(refused.error ?? "", /^TypeError/);
  });

  test("a 50 MB upload goes through without the host holding it twice", async (t) => {
    const bearer = await token();
    const pid = await hostPid();
    const before = peakKiB(pid);
    const size = 50 * 1024 * 1024;
    const r = await inPage<{ value: { status: number; back: number } }>(
      `const [grantUrl, bearer, size] = args;
       const grant = await (await bridge.hostFetch(grantUrl, { method: "POST",
         headers: { authorization: "Bearer " + bearer, "content-type": "application/json", accept: "application/json" },
         body: JSON.stringify({ file_name: "big.mp4" }) })).json();
       const file = new Blob([new Uint8Array(size).fill(7)], { type: "video/mp4" });
       const put = await bridge.hostFetch(grant.data.presigned_url, { method: "PUT", headers: grant.data.headers ?? {}, body: file });
       const stored = new URL("/storage/" + grant.data.file_path, grantUrl).toString();
       const head = await bridge.hostFetch(stored, { headers: { range: "bytes=0-0" } });
       return { status: put.status, back: Number((head.headers.get("content-range") ?? "").split("/")[1]) };`,
      at("api/generate-presigned-url"),
      bearer,
      size,
    );
    assert.ok(r.value.status < 300, JSON.stringify(r));
    assert.equal(r.value.back, size);
    const grown = (peakKiB(pid) - before) * 1024;
    t.diagnostic(`host peak memory grew by ${(grown / 1048576).toFixed(1)} MiB for a 50 MiB upload`);
    assert.ok(grown < 2 * size, `host peak memory grew by ${(grown / 1048576).toFixed(1)} MiB`);
  });

  test("aborting stops the transfer", async () => {
    await fetch(at("dev/test/latency"), {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ ms: 4000 }),
    });
    try {
      const r = await inPage<{ error?: string; value?: unknown }>(
        `const controller = new AbortController();
         setTimeout(() => controller.abort(), 150);
         const started = performance.now();
         try { await bridge.hostFetch(args[0], { signal: controller.signal }); return "answered"; }
         catch (e) { return e.name + " after " + Math.round(performance.now() - started) + " ms"; }`,
        at("api/faqs"),
      );
      assert.match(String(r.value), /^AbortError after \d{3} ms$/);
    } finally {
      await fetch(at("dev/test/reset"), { method: "POST" });
    }
  });

  test("openExternal leaves file addresses alone", async () => {
    const r = await inPage<{ value?: unknown; error?: string }>(`return await bridge.openExternal("file:///etc/passwd");`);
    assert.deepEqual(r, { value: null }); // resolved, with nothing opened
  });

  test("setStartAtLogin writes and removes the login item", async () => {
    const entry = join(env.XDG_CONFIG_HOME as string, "autostart", "com.quillmere.desktop.desktop");
    assert.deepEqual(await inPage(`return await bridge.setStartAtLogin(true);`), { value: true });
    assert.ok(existsSync(entry));
    assert.deepEqual(await inPage(`return await bridge.getStartAtLogin();`), { value: true });
    assert.deepEqual(await inPage(`return await bridge.setStartAtLogin(false);`), { value: false });
    assert.equal(existsSync(entry), false);
  });

  test("the token lives in the secret store, survives a restart and stays out of local storage", async () => {
    await inPage(`session.signIn("7|restart-me", "demo@quillmere.test");`);
    const stored = async () => (await run("secret-tool", ["lookup", "key", "qm.token"], { env }).catch(() => ({ stdout: "" }))).stdout;
    for (let i = 0; i < 50 && (await stored()) !== "7|restart-me"; i++) await new Promise((r) => setTimeout(r, 100));
    assert.equal(await stored(), "7|restart-me");
    assert.deepEqual(await inPage(`return localStorage.getItem("qm.token");`), { value: null });

    // A restart: the program is gone before the next one starts.
    const pid = await hostPid();
    await page.stop();
    if (alive(pid)) process.kill(pid, "SIGTERM");
    await until("the program to end", async () => (alive(pid) ? undefined : true));
    page = await openPage();
    assert.deepEqual(await inPage(`await session.ready(); return session.token();`), { value: "7|restart-me" });
    assert.deepEqual(await inPage(`return localStorage.getItem("qm.token");`), { value: null });
  });
});
