// What the web build costs while nothing happens: CPU and wake-ups of the app's renderer process
// in Chromium with the socket connected (page shown, page hidden) and with the service refusing
// new sockets (shown, hidden), next to a bare page.
//
// Chromium is driven over its DevTools pipe rather than through playwright-core: playwright keeps
// every page it controls focused and visible, so it cannot show what a hidden page costs. The
// flags that stop Chromium throttling background pages are left out for the same reason.
//
// CPU is the renderer's time on a core (all its threads, /proc/<pid>/task/*/schedstat) over the
// window; wake-ups are its threads' context switches per second; timers are the timer and
// animation-frame callbacks the page ran; sockets are the WebSockets the page opened.
import { type ChildProcess, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startDevService } from "../../devservice/src/index.ts";
import { devPost, requestLink, serveWebBuild } from "../../e2e/web/harness.ts";

const SECONDS = Number(process.env.IDLE_SECONDS ?? 30);
const REFUSED_SETTLE = Number(process.env.REFUSED_SETTLE ?? 45);
const EMAIL = "demo@quillmere.test";

// ---- A small DevTools client over --remote-debugging-pipe (fd 3 in, fd 4 out, NUL-separated).
class DevTools {
  private nextId = 0;
  private readonly waiting = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
  private buffer = "";

  constructor(private readonly proc: ChildProcess) {
    (proc.stdio[4] as NodeJS.ReadableStream).on("data", (chunk: Buffer) => {
      this.buffer += chunk.toString();
      for (let end = this.buffer.indexOf("\0"); end >= 0; end = this.buffer.indexOf("\0")) {
        const message = JSON.parse(this.buffer.slice(0, end));
        this.buffer = this.buffer.slice(end + 1);
        const waiter = message.id === undefined ? undefined : this.waiting.get(message.id);
        if (!waiter) continue;
        this.waiting.delete(message.id);
        if (message.error) waiter.reject(new Error(`${message.error.message}`));
        else waiter.resolve(message.result);
      }
    });
  }

  send<T = Record<string, unknown>>(method: string, params: object = {}, sessionId?: string): Promise<T> {
    const id = ++this.nextId;
    return new Promise<T>((resolve, reject) => {
      this.waiting.set(id, { resolve: resolve as (v: unknown) => void, reject });
      (this.proc.stdio[3] as NodeJS.WritableStream).write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  }
}

interface Tab {
  targetId: string;
  sessionId: string;
  evaluate<T>(expression: string): Promise<T>;
}

async function openTab(cdp: DevTools, url: string, beforeLoad?: string): Promise<Tab> {
  const { targetId } = await cdp.send<{ targetId: string }>("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await cdp.send<{ sessionId: string }>("Target.attachToTarget", { targetId, flatten: true });
  await cdp.send("Page.enable", {}, sessionId);
  if (beforeLoad) await cdp.send("Page.addScriptToEvaluateOnNewDocument", { source: beforeLoad }, sessionId);
  await cdp.send("Page.navigate", { url }, sessionId);
  return {
    targetId,
    sessionId,
    async evaluate<T>(expression: string) {
      const r = await cdp.send<{ result: { value: T } }>(
        "Runtime.evaluate",
        { expression, returnByValue: true, awaitPromise: true },
        sessionId,
      );
      return r.result.value;
    },
  };
}

// ---- Counters of one process, from /proc.
function tasks(pid: number): string[] {
  try {
    return readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
}

function cpuNs(pid: number): number {
  let total = 0;
  for (const tid of tasks(pid)) {
    try {
      total += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]);
    } catch {}
  }
  return total;
}

function switches(pid: number): number {
  let total = 0;
  for (const tid of tasks(pid)) {
    try {
      const status = readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8");
      for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)) total += Number(m[1]);
    } catch {}
  }
  return total;
}

/** The renderer that runs the tab: the one that gets busy while the tab spins for a moment. */
async function rendererOf(cdp: DevTools, tab: Tab): Promise<number> {
  const list = async () =>
    (await cdp.send<{ processInfo: { type: string; id: number }[] }>("SystemInfo.getProcessInfo")).processInfo
      .filter((p) => p.type === "renderer")
      .map((p) => p.id);
  const pids = await list();
  const before = new Map(pids.map((pid) => [pid, cpuNs(pid)]));
  await tab.evaluate("{ const end = Date.now() + 400; while (Date.now() < end); true }");
  let best = { pid: 0, gain: -1 };
  for (const pid of pids) {
    const gain = cpuNs(pid) - (before.get(pid) ?? 0);
    if (gain > best.gain) best = { pid, gain };
  }
  return best.pid;
}

// Counts what the page wakes up for; the app's own code is left as it is.
const COUNTERS = `
  (() => {
    const w = globalThis;
    w.__idle = { timers: 0, sockets: 0 };
    const wrap = (name) => {
      const original = w[name].bind(w);
      w[name] = (fn, ...rest) =>
        original(typeof fn === "function" ? (...a) => { w.__idle.timers++; return fn(...a); } : fn, ...rest);
    };
    wrap("setTimeout");
    wrap("setInterval");
    wrap("requestAnimationFrame");
    const Socket = w.WebSocket;
    w.WebSocket = class extends Socket {
      constructor(...a) { super(...a); w.__idle.sockets++; }
    };
  })();`;

interface Figures {
  cpu: number;
  wakeups: number;
  timers: number;
  sockets: number;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function measure(pid: number, tab: Tab, seconds: number): Promise<Figures> {
  const read = () => tab.evaluate<{ timers: number; sockets: number }>("({ ...(globalThis.__idle ?? { timers: 0, sockets: 0 }) })");
  const page0 = await read();
  const cpu0 = cpuNs(pid);
  const sw0 = switches(pid);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const cpu1 = cpuNs(pid);
  const sw1 = switches(pid);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const page1 = await read();
  return {
    cpu: ((cpu1 - cpu0) / 1e9 / wall) * 100,
    wakeups: (sw1 - sw0) / wall,
    timers: (page1.timers - page0.timers) / wall,
    sockets: page1.sockets - page0.sockets,
  };
}

const results: [string, Figures][] = [];
const web = await serveWebBuild();
const dev = await startDevService({
  port: 0,
  dbPath: ":memory:",
  seed: "demo",
  testControls: true,
  publicUrl: web.origin,
  log: () => {},
});
const profile = mkdtempSync(join(tmpdir(), "quillmere-idle-"));
const chromium = spawn(
  "/usr/bin/chromium",
  [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--remote-debugging-pipe",
    `--user-data-dir=${profile}`,
    "--window-size=1200,800",
    "about:blank",
  ],
  { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
);
try {
  const cdp = new DevTools(chromium);
  const config = JSON.stringify({
    apiBase: `http://127.0.0.1:${dev.port}/`,
    reverbHost: dev.realtime.host,
    reverbPort: dev.realtime.port,
    reverbKey: dev.realtime.key,
    reverbScheme: "http",
  });

  // A bare page for reference.
  {
    const bare = await openTab(cdp, "data:text/html,<!doctype html><title>bare</title><p>bare</p>", COUNTERS);
    await sleep(3_000);
    results.push(["bare page", await measure(await rendererOf(cdp, bare), bare, SECONDS)]);
    await cdp.send("Target.closeTarget", { targetId: bare.targetId });
  }

  const mail = await requestLink(dev, EMAIL);
  const app = await openTab(cdp, mail.link, `globalThis.__quillmereServiceConfig = ${config};${COUNTERS}`);
  for (let i = 0; dev.service.realtime.connectionCount() !== 1; i++) {
    if (i > 300) {
      const seen = await app.evaluate("JSON.stringify({ href: location.href, text: document.body?.innerText })");
      throw new Error(`the page never connected its socket: ${seen}`);
    }
    await sleep(50);
  }
  await sleep(10_000);
  const pid = await rendererOf(cdp, app);
  const visibility = () => app.evaluate<string>("document.visibilityState");
  /** Another tab in front, which hides the app's. */
  const hide = async () => {
    const cover = await openTab(cdp, "about:blank");
    await sleep(2_000);
    if ((await visibility()) !== "hidden") throw new Error("the app's tab is still visible");
    return cover;
  };

  results.push(["shown, connected", await measure(pid, app, SECONDS)]);
  let cover = await hide();
  results.push(["hidden, connected", await measure(pid, app, SECONDS)]);
  await cdp.send("Target.closeTarget", { targetId: cover.targetId });
  await cdp.send("Target.activateTarget", { targetId: app.targetId });
  await sleep(1_000);
  if ((await visibility()) !== "visible") throw new Error("the app's tab is still hidden");

  await devPost(dev, "dev/test/sockets/refuse", { refuse: true, code: 4100 });
  await devPost(dev, "dev/test/sockets/drop");
  await sleep(REFUSED_SETTLE * 1000);
  results.push(["refused, shown", await measure(pid, app, SECONDS)]);
  cover = await hide();
  results.push(["refused, hidden", await measure(pid, app, SECONDS)]);
} finally {
  const exited = new Promise((r) => chromium.once("exit", r));
  chromium.kill();
  await exited;
  await dev.close();
  await web.close();
  rmSync(profile, { recursive: true, force: true });
}

console.log(
  `realtime idle: the app's renderer in Chromium over ${SECONDS} s per state` +
    ` (refused: after ${REFUSED_SETTLE} s of refusals)`,
);
console.log("  state                CPU %   wake-ups/s   timers/s   sockets opened");
for (const [state, f] of results) {
  console.log(
    `  ${state.padEnd(18)} ${f.cpu.toFixed(3).padStart(7)} ${f.wakeups.toFixed(1).padStart(12)}` +
      ` ${f.timers.toFixed(2).padStart(10)} ${String(f.sockets).padStart(16)}`,
  );
}
