// Messages on their way out in the desktop program: one the member sent survives the program
// being killed, and quitting from the tray while one is going asks first.
// Screenshots of the question, light and dark, go to $QM_SHOTS when it is set.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";
import { until } from "./app.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { alive, type Daemon, startWatcher, type TrayItem, waitForItem } from "./tray.ts";
import { WebDriverSession } from "./webdriver.ts";
import { signInPage } from "./signInPage.ts";

const DEMO = "demo@quillmere.test";
const CLOSED = "Not sent — Quillmere closed before it went. Retry to send it.";
const shots = process.env.QM_SHOTS;

interface Entry {
  id: string;
  kind: string;
  status: string;
  error: string | null;
}

describe("the outbox", () => {
  let session: DesktopSession;
  let watcher: Daemon;
  let dev: RunningDevService;
  let env: NodeJS.ProcessEnv;
  let page: WebDriverSession;
  let item: TrayItem;
  let groupId: number;

  async function control(path: string, body: unknown): Promise<void> {
    const res = await fetch(`${dev.url}dev/test/${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(body),
    });
    assert.ok(res.ok, `${path}: ${res.status} ${await res.text()}`);
  }
  const holdPosts = (on: boolean) => control("hold", { chat_posts: true, on });

  /** Chat posts the service has caught and is holding now. */
  async function heldPosts(): Promise<number> {
    const res = await fetch(`${dev.url}dev/test/hold`, { headers: { Accept: "application/json" } });
    const { data } = (await res.json()) as { data: { waiting: number }[] };
    return data.reduce((n, h) => n + h.waiting, 0);
  }

  const stored = (text: string) =>
    (dev.service.db.prepare("SELECT COUNT(*) AS n FROM messages WHERE content = ?").get(text) as { n: number }).n;

  const entries = () => page.execute<Entry[]>("return window.__quillmereTest.outbox.entries()");
  const sendText = (text: string) =>
    page.execute("window.__quillmereTest.outbox.sendText(arguments[0], arguments[1])", groupId, text);

  async function openProgram(): Promise<void> {
    page = await WebDriverSession.start(env, ["--unique", "--keep-storage", `--service-origin=${dev.url}`]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    item = await waitForItem(env);
    // Signed in: the frame (and with it the outbox) is up.
    await page.waitFor("the frame", "return Boolean(document.querySelector('nav[aria-label=Main]'))", 30_000);
  }

  async function kill(): Promise<void> {
    const pid = await item.pid();
    process.kill(pid, "SIGKILL");
    await until("the program to end", async () => (alive(pid) ? undefined : true));
    await page.stop();
  }

  /** The dialog's box, as the page lays it out. */
  const dialogText = () =>
    page.execute<string | null>("return document.querySelector('[role=dialog]')?.textContent ?? null");

  /** Clicks after the call has answered, since a click may end the program. */
  async function clickButton(label: string): Promise<void> {
    await page.execute(
      `const button = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === arguments[0]);
       if (!button) throw new Error("no button " + arguments[0]);
       setTimeout(() => button.click(), 100);`,
      label,
    );
  }

  async function shoot(name: string): Promise<void> {
    if (!shots) return;
    // Two frames, so what is drawn is what the last change asked for.
    await page.executeAsync(
      "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    );
    writeFileSync(`${shots}/${name}.png`, await page.screenshot());
  }

  before(async () => {
    if (shots) mkdirSync(shots, { recursive: true });
    session = await startDesktopSession();
    watcher = await startWatcher(session.env);
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    const me = dev.service.db.prepare("SELECT id FROM users WHERE email = ?").get(DEMO) as { id: number };
    ({ id: groupId } = dev.service.db
      .prepare(
        `SELECT g.id FROM chat_groups g JOIN group_members m ON m.group_id = g.id AND m.user_id = ?
         WHERE g.locked = 0 ORDER BY g.id LIMIT 1`,
      )
      .get(me.id) as { id: number });

    env = session.freshHome();
    page = await WebDriverSession.start(env, ["--unique", "--keep-storage", `--service-origin=${dev.url}`]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    await signInPage(page, dev.url, DEMO);
    item = await waitForItem(env);
    await page.waitFor("the frame", "return Boolean(document.querySelector('nav[aria-label=Main]'))", 30_000);
  });
  after(async () => {
    await page?.stop();
    if (dev) await control("reset", {}).catch(() => {});
    await dev?.close();
    await watcher?.stop();
    await session?.stop();
  });

  test("a text sent 100 ms before the program is killed comes back failed; a retry sends it once", async () => {
    await holdPosts(true);
    const text = "Sent just before the crash";
    await sendText(text);
    await new Promise((r) => setTimeout(r, 100));
    await kill();
    assert.equal(stored(text), 0);

    await openProgram();
    const back = await page.waitFor<Entry[]>(
      "the entry read back",
      "const e = window.__quillmereTest.outbox.entries(); return e.length > 0 ? e : null",
    );
    assert.deepEqual(
      back.map(({ kind, status, error }) => ({ kind, status, error })),
      [{ kind: "text", status: "error", error: CLOSED }],
    );
    // The sidebar says so.
    await page.waitFor(
      "the Chat item's words",
      "return document.querySelector('a[aria-label$=\"— 1 message not sent\"] .qm-sidebar-dot-alert') !== null",
    );

    await holdPosts(false);
    await page.execute("window.__quillmereTest.outbox.retry(arguments[0])", back[0]?.id);
    await page.waitFor("the entry to go", "return window.__quillmereTest.outbox.entries().length === 0");
    assert.equal(stored(text), 1);
  });

  test("with a send pending, the tray's Quit asks first: Cancel keeps the program, Quit anyway quits", async () => {
    await holdPosts(true);
    await sendText("Still going when Quit came");
    await until("the service to hold the post", async () => ((await heldPosts()) > 0 ? true : undefined));
    const pid = await item.pid();

    await item.click("Quit Quillmere");
    await page.waitFor("the question", "return document.querySelector('[role=dialog]') !== null");
    const text = await dialogText();
    assert.match(text ?? "", /Messages are still sending/);
    assert.match(text ?? "", /Quitting now will stop them, and they won't be sent\. \(Choosing Quit again also quits\.\)/);
    await shoot("quit-guard-light");
    await page.execute("document.documentElement.dataset.theme = 'dark'; document.documentElement.style.colorScheme = 'dark'");
    await shoot("quit-guard-dark");
    await page.execute("document.documentElement.dataset.theme = 'light'; document.documentElement.style.colorScheme = 'light'");

    await clickButton("Cancel");
    await page.waitFor("the question to close", "return document.querySelector('[role=dialog]') === null");
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(alive(pid), "Cancel keeps the program");

    // A second Quit within 30 s goes through without asking, so the next question needs a new run.
    await kill();
    await openProgram();
    await page.waitFor("the failed entry", "return window.__quillmereTest.outbox.entries().length === 1");
    await sendText("Going when Quit anyway came");
    await until("the service to hold it", async () => ((await heldPosts()) > 0 ? true : undefined));
    const again = await item.pid();
    await item.click("Quit Quillmere");
    await page.waitFor("the question again", "return document.querySelector('[role=dialog]') !== null");
    await clickButton("Quit anyway");
    await until("the program to quit", async () => (alive(again) ? undefined : true));
  });
});
