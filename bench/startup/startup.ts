// Start-up benchmark: launch → first script of the page, and the memory (PSS) of the
// process and its web processes 2 s after that, for Quillmere and for a bare WebKitGTK
// window loading an empty page, alternating in one run under the same private display.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { startDesktopSession } from "../../e2e/desktop/session.ts";

const ROOT = join(import.meta.dirname, "../..");
const PROGRAMS = {
  quillmere: join(ROOT, "build/host/quillmere"),
  bare: join(ROOT, "build/bench/bare_webview"),
};
const RUNS = Number(process.env.RUNS ?? 8);

function children(pid: number): number[] {
  const out: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry), ...children(Number(entry)));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function pssKiB(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

async function once(env: NodeJS.ProcessEnv, binary: string, marker: RegExp) {
  const started = performance.now();
  const proc = spawn(binary, [], { env: { ...env, QUILLMERE_TRACE_STARTUP: "1" }, stdio: ["ignore", "ignore", "pipe"] });
  const firstScript = await new Promise<number>((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`${binary}: no first script`)), 30_000);
    proc.stderr?.on("data", (c: Buffer) => {
      buf += c.toString();
      if (marker.test(buf)) {
        clearTimeout(timer);
        resolve(performance.now() - started);
      }
    });
  });
  await new Promise((r) => setTimeout(r, 2000));
  const pids = [proc.pid as number, ...children(proc.pid as number)];
  const pss = pids.reduce((sum, p) => sum + pssKiB(p), 0);
  const exited = new Promise((r) => proc.once("exit", r));
  proc.kill("SIGTERM");
  await exited;
  return { firstScript, pss, processes: pids.length };
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const session = await startDesktopSession();
try {
  const results = { quillmere: [] as Array<{ firstScript: number; pss: number }>, bare: [] as typeof results.quillmere };
  // One home per program, warmed once, as on a member's machine (a fresh home spends
  // seconds building caches such as the media-framework registry).
  const homes = { quillmere: session.freshHome(), bare: session.freshHome() };
  const marker = (name: string) => (name === "quillmere" ? /first page message/ : /first script/);
  for (const name of ["quillmere", "bare"] as const) await once(homes[name], PROGRAMS[name], marker(name));
  for (let i = 0; i < RUNS; i++) {
    for (const name of ["quillmere", "bare"] as const) {
      results[name].push(await once(homes[name], PROGRAMS[name], marker(name)));
    }
  }
  const figures = Object.fromEntries(
    Object.entries(results).map(([name, rs]) => [
      name,
      { firstScriptMs: median(rs.map((r) => r.firstScript)), pssMiB: median(rs.map((r) => r.pss)) / 1024 },
    ]),
  ) as Record<"quillmere" | "bare", { firstScriptMs: number; pssMiB: number }>;
  const size = statSync(PROGRAMS.quillmere).size;
  const stripped = join(ROOT, "build/bench/quillmere.stripped");
  execFileSync("strip", ["-o", stripped, PROGRAMS.quillmere]);
  console.log(`start-up, median of ${RUNS} runs each (launch → first page script; PSS of all processes 2 s later)`);
  for (const [name, f] of Object.entries(figures)) {
    console.log(`  ${name.padEnd(10)} first script ${f.firstScriptMs.toFixed(0).padStart(5)} ms   memory ${f.pssMiB.toFixed(1).padStart(6)} MiB`);
  }
  const timeRatio = figures.quillmere.firstScriptMs / figures.bare.firstScriptMs;
  const memRatio = figures.quillmere.pssMiB / figures.bare.pssMiB;
  console.log(`  ratio      first script ${timeRatio.toFixed(2)}×   memory ${memRatio.toFixed(2)}×   (goal ≤ 1.15× on both)`);
  const mib = (n: number) => `${(n / 1024 / 1024).toFixed(2)} MiB`;
  console.log(`  executable ${mib(size)} (${mib(statSync(stripped).size)} stripped)`);
} finally {
  await session.stop();
}
