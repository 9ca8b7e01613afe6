// The chat screen in the desktop program, driven as a member drives it: the tray opens a group
// at its unread messages, drafts outlive the program, and a message cut off by a crash comes
// back failed and goes with Retry. Screenshots, light and dark, go to $QM_SHOTS when it is set.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";
import { requestClose, until, visibleWindows, waitForWindow } from "./app.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { alive, type Daemon, startNotificationDaemon, startWatcher, type TrayItem, waitForItem } from "./tray.ts";
import { KEYS, WebDriverSession } from "./webdriver.ts";
import { signInPage } from "./signInPage.ts";

const DEMO = "demo@quillmere.test";
const CLOSED = "Not sent — Quillmere closed before it went. Retry to send it.";
const shots = process.env.QM_SHOTS;

interface Group {
  id: number;
  name: string;
}

describe("the chat screen in the desktop program", () => {
  let session: DesktopSession;
  let watcher: Daemon;
  let daemon: Daemon;
  let dev: RunningDevService;
  let env: NodeJS.ProcessEnv;
  let page: WebDriverSession;
  let item: TrayItem;
  let me: number;
  let other: number;
  // Two open groups the demo member shares with another member.
  let group: Group;
  let second: Group;

  const db = () => dev.service.db;

  async function asMember(userId: number, method: string, path: string, body?: unknown): Promise<unknown> {
    const res = await fetch(`${dev.url}dev/test/as/${userId}/${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json", "X-Method": method },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await res.text();
    assert.ok(res.ok, `${method} ${path}: ${res.status} ${answer}`);
    return (JSON.parse(answer) as { data: unknown }).data;
  }

  async function holdPosts(on: boolean): Promise<void> {
    const res = await fetch(`${dev.url}dev/test/hold`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify({ chat_posts: true, on }),
    });
    assert.ok(res.ok, `hold: ${res.status} ${await res.text()}`);
  }

  const stored = (text: string) =>
    (db().prepare("SELECT COUNT(*) AS n FROM messages WHERE content = ?").get(text) as { n: number }).n;

  const listening = (groupId: number) =>
    until(`the channel of group ${groupId}`, async () =>
      dev.service.realtime.subscriberCount(`App.Models.Group.${groupId}`) > 0 ? true : undefined,
    );

  async function openProgram(): Promise<void> {
    page = await WebDriverSession.start(env, ["--unique", "--keep-storage", `--service-origin=${dev.url}`]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    item = await waitForItem(env);
  }

  const signedIn = () =>
    page.waitFor("the frame", "return Boolean(document.querySelector('nav[aria-label=Main]'))", 30_000);

  async function kill(): Promise<void> {
    const pid = await item.pid();
    process.kill(pid, "SIGKILL");
    await until("the program to end", async () => (alive(pid) ? undefined : true));
    await page.stop();
  }

  async function quitFromTray(): Promise<void> {
    const pid = await item.pid();
    await item.click("Quit Quillmere");
    await until("the program to quit", async () => (alive(pid) ? undefined : true));
    await page.stop();
  }

  /** Opens a group as a member does: the Chat item of the sidebar, then the group's row. */
  async function openGroup(groupId: number): Promise<void> {
    if (!(await page.execute<boolean>("return location.pathname.startsWith('/chat')"))) {
      await page.click(await page.find("nav[aria-label=Main] a[href='/chat']"));
    }
    await page.waitFor("the group's row", `return document.querySelector("a[href='/chat/${groupId}']") !== null`);
    await page.click(await page.find(`a[href='/chat/${groupId}']`));
    await page.waitFor("the conversation", `return location.pathname === "/chat/${groupId}"`);
    await page.waitFor("the composer", "return document.querySelector('.qm-chat-composer textarea') !== null");
  }

  const composerText = () =>
    page.execute<string | null>("return document.querySelector('.qm-chat-composer textarea')?.value ?? null");

  /** The window as drawn, in the light theme and then the dark one. */
  async function shootBothThemes(name: string): Promise<void> {
    if (!shots) return;
    for (const theme of ["light", "dark"]) {
      await page.execute(
        "document.documentElement.dataset.theme = arguments[0]; document.documentElement.style.colorScheme = arguments[0]",
        theme,
      );
      // Two frames, so what is drawn is what the change asked for.
      await page.executeAsync(
        "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
      );
      writeFileSync(`${shots}/${name}-${theme}.png`, await page.screenshot());
    }
    await page.execute(
      "document.documentElement.dataset.theme = 'light'; document.documentElement.style.colorScheme = 'light'",
    );
  }

  before(async () => {
    if (shots) mkdirSync(shots, { recursive: true });
    session = await startDesktopSession();
    watcher = await startWatcher(session.env);
    daemon = await startNotificationDaemon(session.env);
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    ({ id: me } = db().prepare("SELECT id FROM users WHERE email = ?").get(DEMO) as { id: number });
    const shared = db()
      .prepare(
        `SELECT g.id, g.name, o.user_id AS other FROM chat_groups g
         JOIN group_members m ON m.group_id = g.id AND m.user_id = ?
         JOIN group_members o ON o.group_id = g.id AND o.user_id <> ?
         WHERE g.locked = 0 GROUP BY g.id ORDER BY g.id LIMIT 2`,
      )
      .all(me, me) as Array<Group & { other: number }>;
    assert.equal(shared.length, 2, "the demo member shares two open groups with others");
    [group, second] = shared.map(({ id, name }) => ({ id, name }));
    other = shared[0].other;
    // Nothing unread at the start, so what the other member writes later is all that is new.
    for (const g of shared) await asMember(me, "POST", `api/chat-groups/${g.id}/read`);

    env = session.freshHome();
    await openProgram();
    await signInPage(page, dev.url, DEMO);
    await signedIn();
  });
  after(async () => {
    await page?.stop();
    if (dev) await holdPosts(false).catch(() => {});
    await dev?.close();
    await daemon?.stop();
    await watcher?.stop();
    await session?.stop();
  });

  test("a group in the tray menu shows the window at its conversation's New messages line", async () => {
    await listening(group.id);
    await requestClose(env, await waitForWindow(env));
    await until("the window to hide", async () => ((await visibleWindows(env)).length === 0 ? true : undefined));

    const posted: number[] = [];
    for (const content of ["Board pack is in the drive", "Page 4 has the numbers", "Comments by Friday please"]) {
      const sent = await asMember(other, "POST", `api/chat-groups/${group.id}/messages`, { type: "text", content });
      posted.push((sent as { id: number }).id);
    }
    const label = `${group.name.replaceAll("_", "__")} (3)`;
    await until("the group in the tray menu", async () =>
      (await item.menuLabels()).includes(label) ? true : undefined,
    );

    await item.click(label);
    await waitForWindow(env);
    await page.waitFor("the conversation", `return location.pathname === "/chat/${group.id}"`);
    await page.waitFor("the New messages line", "return document.getElementById('unread-divider') !== null");
    // The line sits right before the first of the three, and the line and the newest are on screen.
    const layout = await page.waitFor<{ next: string | null; divider: number[]; newest: number[]; area: number[] }>(
      "the conversation to settle",
      `const area = document.querySelector('.qm-convo-scroll').getBoundingClientRect();
       const divider = document.getElementById('unread-divider');
       const newest = document.getElementById('message-${posted[2]}');
       if (!newest) return null;
       const d = divider.getBoundingClientRect(), n = newest.getBoundingClientRect();
       const next = divider.parentElement.querySelector('#unread-divider ~ [id^=message-]');
       return { next: next?.id ?? null, divider: [d.top, d.bottom], newest: [n.top, n.bottom], area: [area.top, area.bottom] };`,
    );
    assert.equal(layout.next, `message-${posted[0]}`);
    const [top, bottom] = layout.area;
    assert.ok(layout.divider[0] >= top && layout.divider[1] <= bottom, `the line in view: ${JSON.stringify(layout)}`);
    assert.ok(layout.newest[0] >= layout.divider[1], "the newest below the line");
    assert.ok(layout.newest[1] <= bottom + 1, `the newest in view: ${JSON.stringify(layout)}`);
    await shootBothThemes("chat-unread");
  });

  for (const [how, end] of [
    ["killed", kill],
    ["quit from the tray", quitFromTray],
  ] as const) {
    test(`a draft stays in its group's composer after the program is ${how}, and only there`, async () => {
      const draft = `Draft before the program is ${how}`;
      await openGroup(group.id);
      const field = await page.find(".qm-chat-composer textarea");
      // What an earlier case left there goes first, a Backspace at a time from its end.
      const left = (await composerText())?.length ?? 0;
      await page.sendKeys(field, KEYS.backspace.repeat(left) + draft);
      assert.equal(await composerText(), draft);

      await end();
      await openProgram();
      await signedIn();
      await openGroup(group.id);
      assert.equal(await composerText(), draft);
      await openGroup(second.id);
      assert.equal(await composerText(), "");
    });
  }

  test("a message sent 100 ms before the program is killed comes back failed, and Retry sends it once", async () => {
    const text = "Typed and sent just before the crash";
    await openGroup(second.id);
    await holdPosts(true);
    await page.sendKeys(await page.find(".qm-chat-composer textarea"), text + KEYS.enter);
    await new Promise((r) => setTimeout(r, 100));
    await kill();
    assert.equal(stored(text), 0);

    await openProgram();
    await signedIn();
    await openGroup(second.id);
    const row = await page.waitFor<{ text: string; status: string }>(
      "the failed row",
      `const row = document.querySelector('.qm-row-outbox');
       return row && { text: row.querySelector('.qm-outbox-text')?.textContent, status: row.querySelector('[role=alert]')?.textContent };`,
    );
    assert.deepEqual(row, { text, status: CLOSED });
    // What went to the outbox is not also left as a draft to be sent a second time.
    assert.equal(await composerText(), "");
    await shootBothThemes("chat-failed");

    await holdPosts(false);
    // The row may still be settling into place (scroll, the strip of its failure): bring it to
    // the middle and press it once it can be pressed.
    const retry = "//*[contains(@class, 'qm-row-outbox')]//button[text()='Retry']";
    await until("Retry to be pressable", async () => {
      await page.execute(
        `document.evaluate(arguments[0], document, null, 9, null).singleNodeValue?.scrollIntoView({ block: "center" });`,
        retry,
      );
      await page.click(await page.find(retry, "xpath"));
      return true;
    });
    await page.waitFor("the row to go", "return document.querySelector('.qm-row-outbox') === null");
    await until("the message in the service", async () => (stored(text) === 1 ? true : undefined));
    await page.waitFor(
      "the sent message",
      `return [...document.querySelectorAll('[id^=message-]')].some((r) => r.textContent.includes(${JSON.stringify(text)}))`,
    );
    assert.equal(stored(text), 1);
  });
});
