// CPU while the desktop program records a voice note, and how soon Send puts it in the outbox.
import { readdirSync, readFileSync } from "node:fs";
import { startDevService } from "../../devservice/src/index.ts";
import { startDesktopSession } from "../../e2e/desktop/session.ts";
import { signInPage } from "../../e2e/desktop/signInPage.ts";
import { WebDriverSession } from "../../e2e/desktop/webdriver.ts";

const DEMO = "demo@quillmere.test";
const RECORD_S = Number(process.env.SECONDS_RECORDED ?? 60);
const SENDS = Number(process.env.SENDS ?? 5);
const IDLE_S = Number(process.env.SECONDS_IDLE ?? 20);
const HZ = 100; // clock ticks per second on Linux
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

interface Proc {
  pid: number;
  ppid: number;
  comm: string;
  ticks: number;
}

function processes(): Proc[] {
  const out: Proc[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "latin1");
      // The name sits in parentheses and may hold spaces; the fields after it are plain.
      const close = stat.lastIndexOf(")");
      const fields = stat.slice(close + 2).split(" ");
      out.push({
        pid: Number(name),
        ppid: Number(fields[1]),
        comm: stat.slice(stat.indexOf("(") + 1, close),
        ticks: Number(fields[11]) + Number(fields[12]),
      });
    } catch {
      // Gone between the listing and the read.
    }
  }
  return out;
}

/** CPU ticks of a process's threads, summed by thread name. */
function threads(pid: number): Map<string, number> {
  const out = new Map<string, number>();
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "latin1");
        const close = stat.lastIndexOf(")");
        const fields = stat.slice(close + 2).split(" ");
        const name = stat.slice(stat.indexOf("(") + 1, close);
        out.set(name, (out.get(name) ?? 0) + Number(fields[11]) + Number(fields[12]));
      } catch {
        // The thread ended.
      }
    }
  } catch {
    // The process ended.
  }
  return out;
}

/** The program and its WebKit helpers: everything under the WebDriver process. */
function family(root: number): Map<number, Proc> {
  const all = processes();
  const mine = new Map<number, Proc>();
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of all) {
      if (!mine.has(p.pid) && (p.ppid === root || mine.has(p.ppid))) {
        mine.set(p.pid, p);
        grew = true;
      }
    }
  }
  return mine;
}

const session = await startDesktopSession();
const dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
let page: WebDriverSession | undefined;
try {
  const db = dev.service.db;
  const { id: me } = db.prepare("SELECT id FROM users WHERE email = ?").get(DEMO) as { id: number };
  const { id: groupId } = db
    .prepare(
      `SELECT g.id FROM chat_groups g JOIN group_members m ON m.group_id = g.id AND m.user_id = ?
       WHERE g.locked = 0 ORDER BY g.id LIMIT 1`,
    )
    .get(me) as { id: number };

  page = await WebDriverSession.start(session.freshHome(), ["--mock-capture", `--service-origin=${dev.url}`]);
  const driverPid = page.driverPid;
  if (!driverPid) throw new Error("no WebDriver process");
  await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
  await signInPage(page, dev.url, DEMO);
  await page.execute("window.__quillmereTest.router.navigate({ to: arguments[0] })", `/chat/${groupId}`);
  await page.waitFor(
    "the voice button",
    "const b = document.querySelector('button[aria-label=\"Record voice note\"]'); return b && !b.disabled ? true : null",
    30_000,
  );

  const send = `//*[@role='group'][@aria-label='Recording voice note']//button[@aria-label='Send voice note']`;
  const sendReady = `const b = document.evaluate(${JSON.stringify(send)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     return b && !b.disabled ? true : null`;
  // The page notes when the press reaches it and when an audio entry first shows in the outbox;
  // it looks every 1 ms from the press on, so the figure is good to a few ms.
  const armTimer = () =>
    page?.execute(`
      const { outbox } = window.__quillmereTest;
      const before = outbox.entries().filter((e) => e.kind === "audio").length;
      window.__voiceBench = null;
      document.addEventListener("pointerdown", () => {
        const pressed = performance.now();
        const look = () => {
          if (outbox.entries().filter((e) => e.kind === "audio").length > before) {
            window.__voiceBench = performance.now() - pressed;
          } else if (performance.now() - pressed < 30000) setTimeout(look, 1);
        };
        look();
      }, { capture: true, once: true });`);

  /** Each process's CPU over the next `seconds`, in percent of one core. */
  async function cpuOver(seconds: number): Promise<Map<string, number>> {
    const start = family(driverPid as number);
    const web = [...start.values()].find((p) => p.comm.startsWith("WebKitWebProces"));
    const threadsBefore = web ? threads(web.pid) : new Map<string, number>();
    const t0 = process.hrtime.bigint();
    await sleep(seconds * 1000);
    const end = family(driverPid as number);
    const wall = Number(process.hrtime.bigint() - t0) / 1e9;
    // Where the web process spends it: its busiest threads by name.
    if (web) {
      const busiest = [...threads(web.pid)]
        .map(([name, t]) => [name, ((t - (threadsBefore.get(name) ?? 0)) / HZ / wall) * 100] as const)
        .sort((a, b) => b[1] - a[1])
        .slice(0, 5);
      console.log(`  web process threads: ${busiest.map(([n, p]) => `${n} ${p.toFixed(1)}%`).join(", ")}`);
    }
    const cpu = new Map<string, number>();
    for (const [pid, p1] of end) {
      if (p1.comm === "WebKitWebDriver") continue;
      const used = (p1.ticks - (start.get(pid)?.ticks ?? 0)) / HZ;
      cpu.set(`${p1.comm} (${pid})`, (used / wall) * 100);
    }
    return cpu;
  }

  const show = (what: string, cpu: Map<string, number>) => {
    let total = 0;
    console.log(`CPU ${what} (% of one core, utime+stime):`);
    for (const [name, pct] of cpu) {
      total += pct;
      console.log(`  ${name.padEnd(36)} ${pct.toFixed(1)}%`);
    }
    console.log(`  ${"all".padEnd(36)} ${total.toFixed(1)}%`);
  };

  async function record(seconds: number, measureCpu: boolean): Promise<{ cpu?: Map<string, number>; queuedMs: number }> {
    const p = page as WebDriverSession;
    await p.click(await p.find("button[aria-label='Record voice note']"));
    await p.waitFor("recording to start", sendReady);
    let cpu: Map<string, number> | undefined;
    if (measureCpu) cpu = await cpuOver(seconds);
    else await sleep(seconds * 1000);
    await armTimer();
    await p.click(await p.find(send, "xpath"));
    const queuedMs = await p.waitFor<number>("the outbox entry", "return window.__voiceBench", 30_000);
    await p.waitFor("the strip to close", "return document.querySelector('[aria-label=\"Recording voice note\"]') === null");
    return { cpu, queuedMs };
  }

  // For comparison: the same conversation open and nothing recording.
  show(`with the conversation open, idle, ${IDLE_S} s`, await cpuOver(IDLE_S));
  const long = await record(RECORD_S, true);
  show(`while recording ${RECORD_S} s`, long.cpu as Map<string, number>);

  const times = [long.queuedMs];
  for (let i = 1; i < SENDS; i++) times.push((await record(3, false)).queuedMs);
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`Send to outbox entry queued: after ${RECORD_S} s ${long.queuedMs.toFixed(0)} ms;` +
    ` 3 s notes ${times.slice(1).map((t) => t.toFixed(0)).join(", ")} ms;` +
    ` median of all ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms`);
} finally {
  await page?.stop();
  await dev.close();
  await session.stop();
}
