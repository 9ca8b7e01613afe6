// Chat while the window is elsewhere: messages from other members raise system alerts by the
// member's rules, and the tray lists the groups holding unread messages.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";
import { until } from "./app.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { alive, BusMonitor, type Daemon, startNotificationDaemon, startWatcher, type TrayItem, waitForItem } from "./tray.ts";
import { WebDriverSession } from "./webdriver.ts";
import { signInPage } from "./signInPage.ts";

const DEMO = "demo@quillmere.test";

/** Summary and body of each Notify call dbus-monitor printed (single-line texts only). */
function notifyCalls(output: string): Array<{ title: string; body: string }> {
  const call =
    /member=Notify\n\s+string ".*"\n\s+uint32 \d+\n\s+string ".*"\n\s+string "(.*)"\n\s+string "(.*)"\n\s+array \[/g;
  return [...output.matchAll(call)]
    .map(([, title, body]) => ({ title, body }))
    .filter((c) => c.title !== "Quillmere is still running"); // the hint of the first close
}

interface Member {
  id: number;
  name: string;
}

describe("chat alerts and the unread tray", () => {
  let session: DesktopSession;
  let watcher: Daemon;
  let daemon: Daemon;
  let dev: RunningDevService;
  let env: NodeJS.ProcessEnv;
  let page: WebDriverSession;
  let item: TrayItem;
  let alerts: BusMonitor;
  let me: Member;
  // Two groups of the demo member with another member in each; the second alerts on mentions only.
  let group: { id: number; name: string };
  let quiet: { id: number; name: string };
  let other: Member;

  const db = () => dev.service.db;

  async function asMember(userId: number, method: string, path: string, body?: unknown) {
    const res = await fetch(`${dev.url}dev/test/as/${userId}/${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "application/json", "X-Method": method },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.ok(res.ok, `${method} ${path}: ${res.status} ${await res.text()}`);
  }

  const post = (groupId: number, content: string) =>
    asMember(other.id, "POST", `api/chat-groups/${groupId}/messages`, { type: "text", content });

  async function openProgram(): Promise<void> {
    page = await WebDriverSession.start(env, ["--unique", "--keep-storage", `--service-origin=${dev.url}`]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    item = await waitForItem(env);
  }

  async function signIn(): Promise<void> {
    await signInPage(page, dev.url, DEMO);
  }

  /** The member's channels are joined: realtime events reach the program. */
  const listening = (groupId: number) =>
    until(`the channel of group ${groupId}`, async () =>
      dev.service.realtime.subscriberCount(`App.Models.Group.${groupId}`) > 0 ? true : undefined,
    );

  const unreadOf = (groupId: number) =>
    page.execute<number | null>(
      "return window.__quillmereTest.chat.unreadOf(arguments[0])",
      groupId,
    );

  before(async () => {
    session = await startDesktopSession();
    watcher = await startWatcher(session.env);
    daemon = await startNotificationDaemon(session.env);
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    me = db().prepare("SELECT id, name FROM users WHERE email = ?").get(DEMO) as Member;
    const shared = db()
      .prepare(
        `SELECT g.id, g.name, o.user_id AS other FROM chat_groups g
         JOIN group_members m ON m.group_id = g.id AND m.user_id = ?
         JOIN group_members o ON o.group_id = g.id AND o.user_id <> ?
         GROUP BY g.id ORDER BY g.id LIMIT 2`,
      )
      .all(me.id, me.id) as Array<{ id: number; name: string; other: number }>;
    assert.equal(shared.length, 2, "the demo member shares two groups with others");
    [group, quiet] = shared.map(({ id, name }) => ({ id, name }));
    other = db().prepare("SELECT id, name FROM users WHERE id = ?").get(shared[0].other) as Member;
    // The other member writes in both groups.
    for (const g of shared) {
      db().prepare("INSERT OR IGNORE INTO group_members (group_id, user_id, notification_level) VALUES (?, ?, 'all')").run(g.id, other.id);
    }
    await asMember(me.id, "PATCH", `api/chat-groups/${quiet.id}/notification-level`, { level: "mentions" });

    env = session.freshHome();
    await openProgram();
    await signIn();
    await listening(group.id);
    await listening(quiet.id);
    alerts = await BusMonitor.start(env, "interface='org.freedesktop.Notifications',member='Notify'");
  });
  after(async () => {
    await alerts?.stop();
    await page?.stop();
    await dev?.close();
    await daemon?.stop();
    await watcher?.stop();
    await session?.stop();
  });

  test("a message from another member alerts with sender · group and its text, and the tray lists the group", async () => {
    const unreadBefore = (await unreadOf(group.id)) ?? 0;
    const seen = notifyCalls(alerts.output()).length;
    await post(group.id, "Can someone cover the 3 pm board call?");
    await until("the alert", async () => (notifyCalls(alerts.output()).length >= seen + 1 ? true : undefined));
    assert.deepEqual(notifyCalls(alerts.output()).at(-1), {
      title: `${other.name} · ${group.name}`,
      body: "Can someone cover the 3 pm board call?",
    });
    const label = `${group.name.replaceAll("_", "__")} (${unreadBefore + 1})`;
    await until("the group in the tray menu", async () => ((await item.menuLabels()).includes(label) ? true : undefined));
    const total = await page.execute<number>("return window.__quillmereTest.chat.trayCount()");
    assert.equal((await item.properties()).XAyatanaLabel, String(total));
  });

  test("the group's tray item opens its conversation", async () => {
    const label = (await item.menuLabels()).find((l) => l.startsWith(`${group.name.replaceAll("_", "__")} (`));
    assert.ok(label);
    await item.click(label);
    await page.waitFor("the conversation", `return location.pathname === "/chat/${group.id}"`);
    await page.execute("window.__quillmereTest.router.navigate({ to: '/home' })");
  });

  test("a mentions-only group alerts on a mention of the member and on nothing else", async () => {
    const seen = notifyCalls(alerts.output()).length;
    await post(quiet.id, "Morning all, agenda is in the drive");
    await post(group.id, "marker after the quiet one");
    await until("the marker's alert", async () => (notifyCalls(alerts.output()).length >= seen + 1 ? true : undefined));
    assert.deepEqual(
      notifyCalls(alerts.output())
        .slice(seen)
        .map((c) => c.body),
      ["marker after the quiet one"],
    );

    await post(quiet.id, `@[${me.id}:${me.name}] could you send the agenda?`);
    await until("the mention's alert", async () => (notifyCalls(alerts.output()).length >= seen + 2 ? true : undefined));
    assert.deepEqual(notifyCalls(alerts.output()).at(-1), {
      title: `${other.name} · ${quiet.name}`,
      body: `@${me.name} could you send the agenda?`,
    });
  });

  test("pausing for 1 hour from the tray silences alerts while counts rise, and survives a restart", async () => {
    await item.click("Pause alerts for 1 hour");
    await until("the paused menu", async () => ((await item.menuLabels()).includes("Resume alerts") ? true : undefined));
    const unreadBefore = (await unreadOf(group.id)) ?? 0;
    const seen = notifyCalls(alerts.output()).length;
    await post(group.id, "Anyone free for lunch?");
    await until("the count to rise", async () => ((await unreadOf(group.id)) === unreadBefore + 1 ? true : undefined));
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(notifyCalls(alerts.output()).length, seen, "no alert while paused");

    // The program stays in the tray when its window goes: end it as the session would.
    const pid = await item.pid();
    await page.stop();
    if (alive(pid)) process.kill(pid, "SIGTERM");
    await until("the program to end", async () => (alive(pid) ? undefined : true));
    await openProgram();
    await until("the paused menu after a restart", async () =>
      (await item.menuLabels()).includes("Resume alerts") ? true : undefined,
    );
    await listening(group.id);
    await post(group.id, "Still paused?");
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(notifyCalls(alerts.output()).slice(seen), [], "no alert after the restart either");
    await item.click("Resume alerts");
    await until("the menu without the pause", async () =>
      (await item.menuLabels()).includes("Pause alerts for 1 hour") ? true : undefined,
    );
  });
});
