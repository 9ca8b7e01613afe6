// Start-up benchmark, alternating in one run under the same private display:
// - launch → first script of the page: Quillmere against a bare WebKitGTK window loading
//   an empty page;
// - launch → first screen painted (the sign-in card of a fresh home, two frames after it is
//   in the page): Quillmere against the same screen as static HTML in the bare window, which
//   is the floor for painting it;
// - the memory (PSS) of each program and its web processes 2 s after its screen.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startDesktopSession } from "../../e2e/desktop/session.ts";
import { WebDriverSession } from "../../e2e/desktop/webdriver.ts";
import { descendants, pssKiB } from "../process-memory.ts";

const ROOT = join(import.meta.dirname, "../..");
const PROGRAMS = {
  quillmere: process.env.QUILLMERE_BINARY ?? join(ROOT, "build/host/quillmere"),
  bare: join(ROOT, "build/bench/bare_webview"),
};
const RUNS = Number(process.env.RUNS ?? 8);

interface Marks {
  firstScript?: number;
  firstScreen?: number;
  pss: number;
}

// One launch: the times at which standard error showed each marker, and the memory 2 s later.
async function once(env: NodeJS.ProcessEnv, binary: string, args: string[], markers: Record<string, RegExp>) {
  const started = performance.now();
  const proc = spawn(binary, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  const seen: Record<string, number> = {};
  await new Promise<void>((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`${binary} ${args}: missing ${Object.keys(markers)}; it said: ${buf.slice(-500)}`)), 30_000);
    proc.stderr?.on("data", (c: Buffer) => {
      buf += c.toString();
      for (const [name, marker] of Object.entries(markers))
        if (seen[name] === undefined && marker.test(buf)) seen[name] = performance.now() - started;
      if (Object.keys(seen).length === Object.keys(markers).length) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  await new Promise((r) => setTimeout(r, 2000));
  const pids = [proc.pid as number, ...descendants(proc.pid as number)];
  const pss = pids.reduce((sum, p) => sum + pssKiB(p), 0);
  const exited = new Promise((r) => proc.once("exit", r));
  proc.kill("SIGTERM");
  await exited;
  return { ...seen, pss } as Marks;
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const FIRST_SCREEN = ".qm-signin-submit";

// The sign-in screen as Quillmere renders it, frozen into one static document: its markup
// without scripts, every style rule inline, and a script at the end that reports two frames
// after the screen is there.
async function staticFirstScreen(env: NodeJS.ProcessEnv): Promise<string> {
  const page = await WebDriverSession.start(env);
  try {
    await page.waitFor("the sign-in screen", `return Boolean(document.querySelector(${JSON.stringify(FIRST_SCREEN)}))`);
    const html = await page.execute<string>(
      `const css = [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join("\\n")).join("\\n");
       const root = document.documentElement.cloneNode(true);
       root.querySelectorAll("script, link, style").forEach((n) => n.remove());
       const style = document.createElement("style");
       style.textContent = css;
       root.querySelector("head").append(style);
       return "<!doctype html>" + root.outerHTML;`,
    );
    // Without its web fonts: the client's load with font-display swap, so its first frame
    // does not wait for them either, and inlined they would make the copy slower to parse.
    const unfonted = html.replace(/@font-face\s*\{[^}]*\}/g, "");
    const report = "<script>requestAnimationFrame(() => requestAnimationFrame(() => webkit.messageHandlers.bench.postMessage(1)));</script>";
    return unfonted.replace("</body>", `${report}</body>`);
  } finally {
    await page.stop();
  }
}

const session = await startDesktopSession();
const scratch = mkdtempSync(join(tmpdir(), "qm-startup-"));
try {
  const staticCopy = join(scratch, "first-screen.html");
  writeFileSync(staticCopy, await staticFirstScreen(session.freshHome()));

  // One home per program, warmed once, as on a member's machine (a fresh home spends
  // seconds building caches such as the media-framework registry). Quillmere's stays
  // signed out, so its first screen is the sign-in card each time.
  const trace = { QUILLMERE_TRACE_STARTUP: "1", QUILLMERE_TRACE_FIRST_SCREEN: FIRST_SCREEN };
  const homes = { quillmere: { ...session.freshHome(), ...trace }, bare: session.freshHome(), copy: session.freshHome() };
  const runs = {
    quillmere: () =>
      once(homes.quillmere, PROGRAMS.quillmere, [], { firstScript: /first page message/, firstScreen: /first screen painted/ }),
    bare: () => once(homes.bare, PROGRAMS.bare, [], { firstScript: /first script/ }),
    copy: () => once(homes.copy, PROGRAMS.bare, [staticCopy], { firstScreen: /first script/ }),
  };
  const results = { quillmere: [] as Marks[], bare: [] as Marks[], copy: [] as Marks[] };
  for (const name of ["quillmere", "bare", "copy"] as const) await runs[name]();
  for (let i = 0; i < RUNS; i++) for (const name of ["quillmere", "bare", "copy"] as const) results[name].push(await runs[name]());

  const m = (name: keyof typeof results, key: keyof Marks) => median(results[name].map((r) => r[key] as number));
  const q = { firstScript: m("quillmere", "firstScript"), firstScreen: m("quillmere", "firstScreen"), pss: m("quillmere", "pss") / 1024 };
  const bare = { firstScript: m("bare", "firstScript"), pss: m("bare", "pss") / 1024 };
  const copy = { firstScreen: m("copy", "firstScreen"), pss: m("copy", "pss") / 1024 };
  const verdict = (ratio: number, goal: number) => `${ratio.toFixed(2)}× (goal ≤ ${goal}×) ${ratio <= goal ? "met" : "NOT met"}`;
  console.log(`start-up, median of ${RUNS} runs each`);
  console.log(`  launch → first script      Quillmere ${q.firstScript.toFixed(0).padStart(5)} ms   bare window ${bare.firstScript.toFixed(0).padStart(5)} ms   ${verdict(q.firstScript / bare.firstScript, 1.15)}`);
  console.log(`  launch → first screen      Quillmere ${q.firstScreen.toFixed(0).padStart(5)} ms   static copy ${copy.firstScreen.toFixed(0).padStart(5)} ms   ${verdict(q.firstScreen / copy.firstScreen, 1.3)}`);
  console.log(`  memory (PSS) 2 s after     Quillmere ${q.pss.toFixed(1).padStart(5)} MiB  static copy ${copy.pss.toFixed(1).padStart(5)} MiB  ${verdict(q.pss / copy.pss, 1.15)}`);
  console.log(`  (bare window with an empty page: ${bare.pss.toFixed(1)} MiB)`);
  const size = statSync(PROGRAMS.quillmere).size;
  const stripped = join(ROOT, "build/bench/quillmere.stripped");
  execFileSync("strip", ["-o", stripped, PROGRAMS.quillmere]);
  const mib = (n: number) => `${(n / 1024 / 1024).toFixed(2)} MiB`;
  console.log(`  executable ${mib(size)} (${mib(statSync(stripped).size)} stripped)`);
} finally {
  await session.stop();
  rmSync(scratch, { recursive: true, force: true });
}
