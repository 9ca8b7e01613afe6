// A chat message from another member to the tray, in the desktop program: from the moment the
// service broadcasts message-created to the first tray signal on the bus (the item's NewToolTip
// or XAyatanaNewLabel, or the menu's LayoutUpdated, whichever the host sends first). The service
// runs in this process, so its stamp and dbus-monitor's are both wall-clock times on this machine.
// For reference, the same messages in a group the member is reading, where the tray must not move.
import { type ChildProcess, spawn } from "node:child_process";
import { startDevService } from "../../../devservice/src/index.ts";
import { startDesktopSession } from "../../../e2e/desktop/session.ts";
import { startWatcher, waitForItem } from "../../../e2e/desktop/tray.ts";
import { WebDriverSession } from "../../../e2e/desktop/webdriver.ts";
import { devPost } from "../../../e2e/web/harness.ts";

const MESSAGES = Number(process.env.MESSAGES ?? 100);
const WARM_UP = 5;
const GAP_MS = 150;
const EMAIL = "demo@quillmere.test";
const GOAL_MS = 20;

const wallClock = () => performance.timeOrigin + performance.now();
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

/** Tray signals as they cross the bus, stamped by dbus-monitor. */
class TraySignals {
  private text = "";
  private readonly proc: ChildProcess;
  constructor(env: NodeJS.ProcessEnv) {
    this.proc = spawn(
      "dbus-monitor",
      [
        "--session",
        "--profile",
        "type='signal',interface='org.kde.StatusNotifierItem'",
        "type='signal',interface='com.canonical.dbusmenu',member='LayoutUpdated'",
      ],
      { env, stdio: ["ignore", "pipe", "ignore"] },
    );
    this.proc.stdout?.on("data", (c: Buffer) => {
      this.text += c.toString();
    });
  }
  /** Wall-clock milliseconds and member of every tray signal so far. */
  all(): { at: number; member: string }[] {
    const out: { at: number; member: string }[] = [];
    for (const line of this.text.split("\n")) {
      const f = line.split("\t");
      if (f[0] === "sig" && f.length >= 8) out.push({ at: Number(f[1]) * 1000, member: f[7] });
    }
    return out;
  }
  firstAfter(t: number): { at: number; member: string } | undefined {
    return this.all().find((s) => s.at >= t);
  }
  stop() {
    this.proc.kill("SIGTERM");
  }
}

const dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
const db = dev.service.db;
const me = (db.prepare("SELECT id FROM users WHERE email = ?").get(EMAIL) as { id: number }).id;
// Another member and two groups shared with the member: one the tray hears of, one being read.
const shared = db
  .prepare(
    `SELECT o.user_id AS uid, gm.group_id AS gid FROM group_members gm
     JOIN group_members o ON o.group_id = gm.group_id AND o.user_id <> gm.user_id
     WHERE gm.user_id = ? AND gm.notification_level <> 'none' ORDER BY o.user_id, gm.group_id`,
  )
  .all(me) as { uid: number; gid: number }[];
const sender = shared[0].uid;
const [elsewhere, reading] = shared.filter((r) => r.uid === sender).map((r) => r.gid);

// The moment each message-created leaves the service.
const broadcastAt = new Map<number, number>();
const realtime = dev.service.realtime;
const broadcast = realtime.broadcast.bind(realtime);
realtime.broadcast = (channel, event, data, except) => {
  const id = (data as { message?: { id?: number } } | null)?.message?.id;
  if (event === "message-created" && typeof id === "number") broadcastAt.set(id, wallClock());
  return broadcast(channel, event, data, except);
};

async function post(group: number, text: string): Promise<number> {
  const m = (await devPost(dev, `dev/test/as/${sender}/api/chat-groups/${group}/messages`, { type: "text", content: text })) as {
    id: number;
  };
  return m.id;
}

const session = await startDesktopSession();
const watcher = await startWatcher(session.env);
const env = session.freshHome();
let page: WebDriverSession | undefined;
let signals: TraySignals | undefined;
try {
  page = await WebDriverSession.start(env, [`--service-origin=${dev.url}`]);
  await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
  const { token } = (await devPost(dev, "dev/test/sign-in", { email: EMAIL })) as { token: string };
  await page.execute(
    `window.__quillmereTest.sessionStore.signIn(arguments[0], arguments[1]);
     window.__quillmereTest.router.navigate({ to: "/home" });`,
    token,
    EMAIL,
  );
  await page.waitFor("the socket", `return window.__quillmereTest.realtime.state() === "connected"`, 30_000);
  await page.waitFor("the group list", `return window.__quillmereTest.chat.unreadOf(${elsewhere}) !== null`, 30_000);
  for (let i = 0; realtime.subscriberCount(`App.Models.Group.${elsewhere}`) === 0; i++) {
    if (i > 300) throw new Error(`the program never joined group ${elsewhere}`);
    await sleep(50);
  }
  await waitForItem(env);
  signals = new TraySignals(env);
  await sleep(1_000);

  // Unread in a group the member is not looking at: the tray count rises with every message.
  const latencies: number[] = [];
  const members = new Map<string, number>();
  let missed = 0;
  for (let i = 0; i < WARM_UP + MESSAGES; i++) {
    const id = await post(elsewhere, `tray bench ${i}`);
    const sent = broadcastAt.get(id) ?? Number.NaN;
    let seen: { at: number; member: string } | undefined;
    for (let tries = 0; !seen && tries < 400; tries++) {
      seen = signals.firstAfter(sent);
      if (!seen) await sleep(5);
    }
    if (i >= WARM_UP) {
      if (seen) {
        latencies.push(seen.at - sent);
        members.set(seen.member, (members.get(seen.member) ?? 0) + 1);
      } else missed++;
    }
    await sleep(GAP_MS);
  }

  // The group open on the Chat screen, scrolled to its newest message, in a focused window.
  await page.execute(
    `window.__quillmereTest.router.navigate({ to: "/chat/$groupId", params: { groupId: String(arguments[0]) } });
     window.__quillmereTest.chat.openConversation.open(arguments[0]);
     window.__quillmereTest.chat.openConversation.setAtBottom(true);`,
    reading,
  );
  await page.waitFor("the chat route", `return location.pathname === "/chat/${reading}"`);
  const focused = await page.execute<boolean>("return document.hasFocus()");
  await sleep(1_000);
  const before = signals.all().length;
  const readingUnreadBefore = await page.execute<number | null>(`return window.__quillmereTest.chat.unreadOf(${reading})`);
  const READING = Math.min(MESSAGES, 30);
  for (let i = 0; i < READING; i++) {
    await post(reading, `reading bench ${i}`);
    await sleep(GAP_MS);
  }
  await sleep(500);
  const readingSignals = signals.all().length - before;
  const readingUnreadAfter = await page.execute<number | null>(`return window.__quillmereTest.chat.unreadOf(${reading})`);

  const median = quantile(latencies, 0.5);
  console.log(`chat message → tray, desktop build: broadcast of message-created to the first tray signal on the bus`);
  console.log(
    `  unread elsewhere: ${latencies.length} of ${MESSAGES} seen, median ${median.toFixed(2)} ms, p95 ${quantile(latencies, 0.95).toFixed(2)} ms, ` +
      `max ${Math.max(...latencies).toFixed(2)} ms (first signal: ${[...members].map(([m, n]) => `${m} ${n}`).join(", ")})` +
      (missed ? `; ${missed} never moved the tray` : ""),
  );
  console.log(`  goal: median under ${GOAL_MS} ms — ${median < GOAL_MS && missed === 0 ? "met" : "NOT met"}`);
  console.log(
    `  reference, a group being read (window focused: ${focused}): ${READING} messages, ${readingSignals} tray signals ` +
      `(none expected), its unread count ${readingUnreadBefore} → ${readingUnreadAfter}`,
  );
} finally {
  signals?.stop();
  await page?.stop();
  await watcher.stop();
  await session.stop();
  await dev.close();
}
