// Opening and scrolling a 10,000-message conversation in both engines, through the client's own
// conversation view mounted by its test hooks over the signed-in page.
import type { RunningDevService } from "../../../devservice/src/index.ts";
import { startDesktopSession } from "../../../e2e/desktop/session.ts";
import { signInPage } from "../../../e2e/desktop/signInPage.ts";
import { WebDriverSession } from "../../../e2e/desktop/webdriver.ts";
import { addLongGroup } from "../../../e2e/longGroup.ts";
import { descendants, processName, pssKiB } from "../../process-memory.ts";
import { demoEmail, requestLink, startWeb, waitForPath } from "../../../e2e/web/harness.ts";

const ROUNDS = Number(process.env.ROUNDS ?? 15);
const SIZE = 10_000;
const VIEWPORT = { width: 1000, height: 760 };
const engines = (process.env.ENGINES ?? "chromium,desktop").split(",");

type FrameKind = "step" | "page" | "scroll";
type ScrollRun = { frames: number[]; kinds: FrameKind[]; mostRows: number; loaded: number; seconds: number };
/** KiB of PSS by process name. */
type Memory = Map<string, number>;
type Mode = { name: string; step: number; slowing: boolean; label: string };
type Result = { mount: number[]; scrolls: [string, ScrollRun][]; pss?: { opened: Memory; scrolled: Memory } };
// Scrolled three ways: a fling held at 600 px a frame (36,000 px/s) all the way, flings one after
// another that each start at that speed and slow as WebKit's kinetic scrolling does, and a fast
// wheel or touchpad at 150 px a frame. The memory is read around the first.
const modes: Mode[] = [
  { name: "600", step: 600, slowing: false, label: "600 px a frame (36,000 px/s, a fling held at full speed)" },
  { name: "flings", step: 600, slowing: true, label: "flings one after another, each from 600 px a frame and slowing as kinetic scrolling does" },
  { name: "150", step: 150, slowing: false, label: "150 px a frame (9,000 px/s, a fast wheel)" },
];
/** `SPEEDS=600`, `SPEEDS=flings,150` and so on run only those (the memory is read with 600). */
const asked = (process.env.SPEEDS ?? modes.map((m) => m.name).join(",")).split(",");
const chosen = modes.filter((m) => asked.includes(m.name));
const total = (m: Memory) => [...m.values()].reduce((a, b) => a + b, 0);

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * p))] ?? Number.NaN;
};

const lines = [
  "Could someone share the updated travel policy before Friday?",
  "The board pack is in the shared drive, second folder down.",
  "Has anyone used the new car service for airport runs? Worth it?",
  "Thanks so much, that saved me an hour this morning!",
  "We moved the offsite to the 14th, venue confirmed, catering still open.",
  "Quick one: how do you all handle diary clashes across three time zones? Asking for a very busy principal who travels every week and keeps three calendars.",
];
/** A group of the demo member holding `SIZE` messages from a handful of members; its id. */
const addTenThousand = (dev: RunningDevService, email: string) =>
  addLongGroup(dev, email, {
    name: "Ten thousand",
    size: SIZE,
    others: 6,
    text: (i) => lines[(i * 7) % lines.length] as string,
    mine: (i) => i % 7 === 0,
  });

const hooks = "globalThis.__quillmereTest.conversation";
const scrollCall = (target: string, m: Mode, pause: string) =>
  `${hooks}.scrollConversationThrough(${target}, ${m.step}, ${pause}, ${m.slowing})`;

async function inChromium(): Promise<Result> {
  const run = await startWeb();
  try {
    await run.page.setViewportSize(VIEWPORT);
    const group = addTenThousand(run.dev, demoEmail);
    const mail = await requestLink(run.dev, demoEmail);
    await run.page.goto(mail.link);
    await waitForPath(run.page, (p) => p === "/home" || p === "/welcome");
    await run.page.waitForFunction(() => "__quillmereTest" in globalThis);
    const call = <T>(body: string, arg: unknown) =>
      run.page.evaluate(new Function("arg", `return (async () => { ${body} })()`) as (a: unknown) => Promise<T>, arg);
    const loaded = await call<number>(`return ${hooks}.loadWholeConversation(arg)`, group);
    if (loaded !== SIZE) throw new Error(`loaded ${loaded} messages, not ${SIZE}`);
    const mount: number[] = [];
    for (let i = 0; i <= ROUNDS; i++) mount.push(await call<number>(`return ${hooks}.timeConversationMount(arg)`, group));
    const scrolls: [string, ScrollRun][] = [];
    for (const m of chosen) scrolls.push([m.name, await call<ScrollRun>(`return ${scrollCall("arg", m, "undefined")}`, group)]);
    return { mount: mount.slice(1), scrolls };
  } finally {
    await run.close();
  }
}

async function inDesktop(): Promise<Result> {
  const { startDevService } = await import("../../../devservice/src/index.ts");
  const dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
  const session = await startDesktopSession();
  let page: WebDriverSession | undefined;
  try {
    const group = addTenThousand(dev, demoEmail);
    const env = session.freshHome();
    page = await WebDriverSession.start(env, [`--service-origin=${dev.url}`]);
    // The same viewport as Chromium's, so both draw the same rows over the same area.
    await page.setWindowSize(VIEWPORT.width, VIEWPORT.height);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    await signInPage(page, dev.url, demoEmail);
    await page.waitFor("the signed-in frame", "return Boolean(document.querySelector('.qm-sidebar'))", 20_000);
    const call = <T>(body: string, arg: unknown) =>
      page!.executeAsync<T>(
        `const done = arguments[arguments.length - 1];
         (async () => { ${body} })().then(done, (e) => done({ error: String(e) }));`,
        arg,
      );
    const loaded = await call<number>(`return ${hooks}.loadWholeConversation(arguments[0])`, group);
    if (loaded !== SIZE) throw new Error(`loaded ${JSON.stringify(loaded)} messages, not ${SIZE}`);
    const mount: number[] = [];
    for (let i = 0; i <= ROUNDS; i++) mount.push(await call<number>(`return ${hooks}.timeConversationMount(arguments[0])`, group));
    // Scrolling through takes minutes here: it runs on in the page and is polled for. Asked to,
    // it stops once opened and once back at the newest, for the program's memory to be read;
    // no timer runs in the page while it waits, so it is as idle as a member would leave it.
    const startScroll = (m: Mode, pausing: boolean) =>
      page!.execute(
        `window.__scrollRun = null; window.__scrollAt = null; window.__scrollGo = null;
         const pause = (at) => new Promise((resume) => {
           window.__scrollGo = resume;
           window.__scrollAt = at;
         });
         ${scrollCall("arguments[0]", m, pausing ? "pause" : "undefined")}.then(
           (r) => { window.__scrollRun = r; }, (e) => { window.__scrollRun = { error: String(e) }; });`,
        group,
      );
    const scrollResult = async () => {
      const run = await page!.waitFor<ScrollRun>("scrolling through", "return window.__scrollRun", 900_000);
      if ("error" in (run as object)) throw new Error(JSON.stringify(run));
      return run;
    };
    const driver = page.driverPid;
    if (driver === undefined) throw new Error("no driver process");
    const memoryAt = async (at: string) => {
      await page!.waitFor(`the scroll ${at}`, `return window.__scrollAt === ${JSON.stringify(at)} || window.__scrollRun`, 900_000);
      // Read once the program has settled, as it would be a few seconds after a member stops.
      await new Promise((r) => setTimeout(r, 5000));
      const memory: Memory = new Map();
      for (const pid of descendants(driver)) {
        const name = processName(pid);
        memory.set(name, (memory.get(name) ?? 0) + pssKiB(pid));
      }
      await page!.execute("window.__scrollGo();");
      return memory;
    };
    const scrolls: [string, ScrollRun][] = [];
    let pss: Result["pss"];
    for (const m of chosen) {
      const measured = m.name === "600";
      await startScroll(m, measured);
      if (measured) pss = { opened: await memoryAt("opened"), scrolled: await memoryAt("scrolled") };
      scrolls.push([m.name, await scrollResult()]);
    }
    return { mount: mount.slice(1), scrolls, pss };
  } finally {
    await page?.stop();
    await session.stop();
    await dev.close();
  }
}

const results: [string, Result][] = [];
for (const engine of engines) {
  results.push([engine === "desktop" ? "desktop web view" : "Chromium", engine === "desktop" ? await inDesktop() : await inChromium()]);
}

console.log(`conversation of ${SIZE.toLocaleString("en")} messages`);
console.log(`  open from the cache, mount → rows painted, ms (median / 90th percentile of ${ROUNDS}; goal median < 100)`);
for (const [name, r] of results) {
  const median = percentile(r.mount, 0.5);
  console.log(
    `    ${name.padEnd(17)} ${median.toFixed(1).padStart(6)} / ${percentile(r.mount, 0.9).toFixed(1).padStart(6)}   ${median < 100 ? "met" : "NOT met"}`,
  );
}
console.log("  scroll to the beginning and back, older pages from the devservice, frame times from requestAnimationFrame");
// Frame times are differences of rounded time stamps: frames a steady 60 Hz apart read 16.6 to
// 16.8 ms. A frame counts as late only past one interval plus that rounding.
const ON_TIME = 1000 / 60 + 0.5;
const kindNames: Record<FrameKind, string> = { step: "window moved", page: "page arrived", scroll: "scrolling only" };
console.log(`  (goal p95 ≤ 16.7 ms, i.e. at most ${ON_TIME.toFixed(1)} with the stamps' rounding; never more than 300 rows)`);
for (const m of chosen) {
  console.log(`    ${m.label}:`);
  for (const [name, r] of results) {
    const run = r.scrolls.find(([s]) => s === m.name)?.[1];
    if (!run) continue;
    const { frames, kinds, mostRows, loaded, seconds } = run;
    const p95 = percentile(frames, 0.95);
    const late = frames.filter((f) => f > ON_TIME).length / frames.length;
    console.log(
      `      ${name.padEnd(17)} p50 ${percentile(frames, 0.5).toFixed(1)}  p95 ${p95.toFixed(1)}  p99 ${percentile(frames, 0.99).toFixed(1)}  max ${Math.max(...frames).toFixed(1)} ms over ${frames.length} frames, ${(100 * late).toFixed(1)} % late (${seconds.toFixed(0)} s, ${loaded} loaded); most rows ${mostRows}   ${p95 <= ON_TIME && mostRows <= 300 ? "met" : "NOT met"}`,
    );
    // Where the late frames are: those that moved the window, those a page arrived in, the rest.
    const byKind = (["step", "page", "scroll"] as const).map((kind) => {
      const of = frames.filter((_, i) => kinds[i] === kind);
      return `${kindNames[kind]} ${of.filter((f) => f > ON_TIME).length} of ${of.length}`;
    });
    console.log(`        late frames: ${byKind.join(", ")}`);
  }
}
for (const [name, r] of results) {
  if (!r.pss) continue;
  const { opened, scrolled } = r.pss;
  const mib = (kib: number) => (kib / 1024).toFixed(0);
  const growth = (total(scrolled) - total(opened)) / 1024;
  console.log(
    `  memory of the ${name} program (PSS of all its processes): ${mib(total(opened))} MiB opened, ${mib(total(scrolled))} MiB after scrolling through and back; growth ${growth.toFixed(1)} MiB (goal < 50): ${growth < 50 ? "met" : "NOT met"}`,
  );
  const parts = [...opened.keys()].map((p) => `${p} ${mib(opened.get(p) ?? 0)} → ${mib(scrolled.get(p) ?? 0)}`);
  console.log(`    by process, MiB: ${parts.join(", ")}`);
}
