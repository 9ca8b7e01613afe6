// sync_tray benchmark. First the host's own share (sync_tray_bench: router, checks, menu
// rebuild, signal on the bus, no web view). Then end to end: the page sends sync_tray with 200 groups; dbus-monitor --profile
// stamps the menu's LayoutUpdated signal as it crosses the bus. Both stamps are wall-clock
// times on this machine, so their difference is the time from command to rebuilt menu.
// Then the host's anonymous memory after 100 calls against after 10,000 more (replaced menus
// must be released).
import { type ChildProcess, execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startDesktopSession } from "../../e2e/desktop/session.ts";
import { startWatcher, waitForItem } from "../../e2e/desktop/tray.ts";
import { WebDriverSession } from "../../e2e/desktop/webdriver.ts";

const CALLS = Number(process.env.CALLS ?? 100);
const GROUPS = 200;
const LONG_RUN = Number(process.env.LONG_RUN ?? 10_000);

// Anonymous memory: unlike PSS it does not move with what other processes on the machine share.
function anonKiB(pid: number): number {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  return Number(/^Anonymous:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
}

const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// Runs in the page: `calls` sync_tray commands one after another; answers the send times.
const SEND = `
  const [calls, groups, gapMs, done] = arguments;
  // As the client's bridge sends it: JSON text.
  const send = (i) => window.webkit.messageHandlers.quillmere.postMessage(JSON.stringify({ cmd: "sync_tray", args: {
    count: i + 1,
    groups: Array.from({ length: groups }, (_, g) => ({ id: g + 1, name: "Group " + g + " of run " + i, unread: g + 1 })),
    paused: i % 2 === 1 } }));
  (async () => {
    const sent = [];
    for (let i = 0; i < calls; i++) {
      sent.push(performance.timeOrigin + performance.now());
      await send(i);
      if (gapMs) await new Promise((r) => setTimeout(r, gapMs));
    }
    done(sent);
  })().catch((e) => done({ error: String(e) }));`;

class LayoutSignals {
  private text = "";
  constructor(private readonly proc: ChildProcess) {
    proc.stdout?.on("data", (c: Buffer) => {
      this.text += c.toString();
    });
  }
  /** Wall-clock milliseconds of every LayoutUpdated seen so far. */
  times(): number[] {
    const out: number[] = [];
    for (const line of this.text.split("\n")) {
      const f = line.split("\t");
      if (f[0] === "sig" && line.includes("LayoutUpdated")) out.push(Number(f[1]) * 1000);
    }
    return out;
  }
  stop() {
    this.proc.kill("SIGTERM");
  }
}

const session = await startDesktopSession();
const watcher = await startWatcher(session.env);
const env = session.freshHome();
process.stdout.write(
  execFileSync(join(import.meta.dirname, "../../build/host/sync_tray_bench"), [String(CALLS), String(LONG_RUN)], {
    env,
  }),
);
const page = await WebDriverSession.start(env);
let pid = 0;
try {
  await page.waitFor("the host bridge", "return !!window.__quillmere");
  const item = await waitForItem(env);
  pid = (await item.pid()) as number;

  const monitor = new LayoutSignals(
    spawn("dbus-monitor", ["--session", "--profile", "interface='com.canonical.dbusmenu',member='LayoutUpdated'"], {
      env,
      stdio: ["ignore", "pipe", "ignore"],
    }),
  );
  await new Promise((r) => setTimeout(r, 500));
  await page.executeAsync(SEND, 10, GROUPS, 20); // warm-up
  await new Promise((r) => setTimeout(r, 200));
  const warm = monitor.times().length;

  const sent = await page.executeAsync<number[]>(SEND, CALLS, GROUPS, 30);
  await new Promise((r) => setTimeout(r, 300));
  const signals = monitor.times().slice(warm);
  monitor.stop();
  const latencies = sent.map((t, i) => {
    const next = sent[i + 1] ?? Number.POSITIVE_INFINITY;
    const signal = signals.find((s) => s >= t && s < next);
    return signal === undefined ? Number.NaN : signal - t;
  });
  const seen = latencies.filter((x) => !Number.isNaN(x));

  const before = anonKiB(pid);
  const longStart = performance.now();
  // In chunks: one script call must end within the driver's time-out.
  const series: string[] = [];
  for (let done = 0; done < LONG_RUN; done += 500) {
    await page.executeAsync(SEND, Math.min(500, LONG_RUN - done), GROUPS, 0);
    if ((done + 500) % 2000 === 0) series.push(`${done + 500}: ${(anonKiB(pid) / 1024).toFixed(1)}`);
  }
  const longMs = performance.now() - longStart;
  await new Promise((r) => setTimeout(r, 1000));
  const after = anonKiB(pid);

  const deltaKiB = after - before;
  console.log(`through the page, sync_tray with ${GROUPS} groups, postMessage to LayoutUpdated (${seen.length} of ${CALLS} seen):`);
  console.log(`  median ${quantile(seen, 0.5).toFixed(2)} ms, p95 ${quantile(seen, 0.95).toFixed(2)} ms (goal: median under 5 ms)`);
  console.log(`  ${LONG_RUN} calls back to back: ${(longMs / LONG_RUN).toFixed(2)} ms each from the page`);
  console.log(`through the page, host anonymous memory after ${10 + CALLS} calls: ${(before / 1024).toFixed(1)} MiB`);
  console.log(`through the page, host anonymous memory after ${LONG_RUN} more:   ${(after / 1024).toFixed(1)} MiB`);
  console.log(`  along the way (calls: MiB): ${series.join(", ")}`);
  console.log(`  difference ${(deltaKiB / 1024).toFixed(2)} MiB (goal: within 1 MiB) — ${Math.abs(deltaKiB) <= 1024 ? "met" : "NOT met"}`);
} finally {
  await page.stop();
  if (pid) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  await watcher.stop();
  await session.stop();
}
