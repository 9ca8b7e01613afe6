import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { type RunningApp, launch, requestClose, until, visibleWindows, waitForWindow, xdotool } from "./app.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import {
  BusMonitor,
  type Daemon,
  type TrayItem,
  alive,
  quillmereWindows,
  registeredItems,
  startNotificationDaemon,
  startWatcher,
  startXEmbedTray,
  waitForItem,
} from "./tray.ts";
import { type HostAnswer, WebDriverSession } from "./webdriver.ts";

const CONFIG_ID = "com.quillmere.desktop";
const SYMBOLIC_SVG = readFileSync(join(import.meta.dirname, "../../host/resources/tray-symbolic.svg"), "utf8");

/** Where a tray host looks up the item's icon name in its icon theme folder. */
const symbolicFile = (props: { IconThemePath: string; IconName: string }) =>
  join(props.IconThemePath, "hicolor", "symbolic", "apps", `${props.IconName}.svg`);
const EVENTS = ["open-chat", "pause-alerts", "quit-requested"];

/** The page side: host commands and the host events the page received. */
class Page {
  constructor(readonly driver: WebDriverSession) {}

  static async open(env: NodeJS.ProcessEnv): Promise<Page> {
    const driver = await WebDriverSession.start(env);
    const page = new Page(driver);
    await driver.waitFor("the host bridge", "return !!window.__quillmere");
    await driver.execute(
      `window.__events = [];
       for (const name of arguments[0]) window.__quillmere.listen(name, (p) => window.__events.push([name, p]));`,
      EVENTS,
    );
    return page;
  }

  call(cmd: string, args: unknown): Promise<HostAnswer> {
    return this.driver.hostCall(cmd, args);
  }

  async ok(cmd: string, args: unknown): Promise<void> {
    const r = await this.call(cmd, args);
    assert.deepEqual(r, { ok: true, value: null }, `${cmd} ${JSON.stringify(args)}`);
  }

  events(): Promise<Array<[string, unknown]>> {
    return this.driver.execute("return window.__events");
  }

  async waitForEvent(name: string): Promise<unknown> {
    const [, payload] = await until(`the page to receive ${name}`, async () =>
      (await this.events()).find(([n]) => n === name),
    );
    return payload;
  }

  async clearEvents(): Promise<void> {
    await this.driver.execute("window.__events.length = 0");
  }
}

async function stopProgram(pid: number | undefined): Promise<void> {
  if (pid === undefined || !alive(pid)) return;
  process.kill(pid, "SIGTERM");
  await until("the program to end", async () => (alive(pid) ? undefined : true));
}

const groups = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: i === 0 ? 42 : -(i + 1), name: `Group ${i + 1}`, unread: i + 1 }));

describe("the tray", () => {
  let session: DesktopSession;
  let watcher: Daemon;
  let notifications: Daemon;
  const running: RunningApp[] = [];
  const start = (env: NodeJS.ProcessEnv, args: string[] = []) => {
    const app = launch(env, args);
    running.push(app);
    return app;
  };

  before(async () => {
    session = await startDesktopSession();
    watcher = await startWatcher(session.env);
    notifications = await startNotificationDaemon(session.env);
  });
  after(async () => {
    await Promise.all(running.map((a) => a.stop()));
    await notifications?.stop();
    await watcher?.stop();
    await session?.stop();
  });

  describe("driven by the page", () => {
    let env: NodeJS.ProcessEnv;
    let page: Page;
    let item: TrayItem;
    let pid: number;

    before(async () => {
      env = session.freshHome();
      page = await Page.open(env);
      item = await waitForItem(env);
      pid = await item.pid();
    });
    after(async () => {
      await page?.driver.stop();
      await stopProgram(pid);
    });

    test("starts with the plain menu, the name as tooltip and nothing beside the icon", async () => {
      const props = await item.properties();
      assert.equal(props.Id, "main");
      assert.equal(props.ToolTip[2], "Quillmere");
      assert.equal(props.XAyatanaLabel, "");
      assert.equal(props.ItemIsMenu, false);
      const [width, height, argb] = props.IconPixmap[0];
      assert.deepEqual([width, height, argb.length], [44, 44, 44 * 44 * 4]);
      assert.ok(argb.some((b, i) => i % 4 === 0 && b > 0), "the picture has visible pixels");
      // Named as a symbolic icon in a theme folder of the program's own, which panels recolour.
      assert.equal(props.IconName, "com.quillmere.desktop-symbolic");
      assert.equal(props.IconThemePath, join(env.XDG_CACHE_HOME as string, CONFIG_ID, "icons"));
      assert.equal(readFileSync(symbolicFile(props), "utf8"), SYMBOLIC_SVG);
      assert.deepEqual(await item.menuLabels(), [
        "Open Quillmere",
        "—",
        "Pause alerts for 1 hour",
        "Pause alerts for 8 hours",
        "—",
        "Quit Quillmere",
      ]);
    });

    test("sync_tray with 10 groups lists the first 8 and sets label, tooltip and launcher count", async () => {
      const launcher = await BusMonitor.start(env, "interface='com.canonical.Unity.LauncherEntry'");
      try {
        const sent = groups(10);
        sent[1].name = "Board (EMEA)";
        sent[2].name = "PA_network";
        await page.ok("sync_tray", { count: 55, groups: sent, paused: false });
        await until("the new menu", async () => ((await item.menu()).length > 6 ? true : undefined));
        assert.deepEqual(await item.menuLabels(), [
          "Open Quillmere",
          "—",
          "Group 1 (1)",
          "Board (EMEA) (2)",
          "PA__network (3)", // "_" doubled: dbusmenu would read it as a mnemonic
          "Group 4 (4)",
          "Group 5 (5)",
          "Group 6 (6)",
          "Group 7 (7)",
          "Group 8 (8)",
          "—",
          "Pause alerts for 1 hour",
          "Pause alerts for 8 hours",
          "—",
          "Quit Quillmere",
        ]);
        const props = await item.properties();
        assert.equal(props.ToolTip[2], "Quillmere — 55 unread");
        assert.equal(props.XAyatanaLabel, "55");
        const update = await launcher.waitFor(
          "the launcher count",
          /string "application:\/\/com\.quillmere\.desktop\.desktop"[\s\S]*?"count"\s+variant\s+int64 (\d+)[\s\S]*?"count-visible"\s+variant\s+boolean (\w+)/,
        );
        assert.deepEqual([update[1], update[2]], ["55", "true"]);

        await page.ok("sync_tray", { count: 0, groups: [], paused: true });
        await until("the paused menu", async () =>
          (await item.menuLabels()).includes("Resume alerts") ? true : undefined,
        );
        assert.deepEqual(await item.menuLabels(), ["Open Quillmere", "—", "Resume alerts", "—", "Quit Quillmere"]);
        const paused = await item.properties();
        assert.equal(paused.ToolTip[2], "Quillmere — alerts paused");
        assert.equal(paused.XAyatanaLabel, "");
        await launcher.waitFor("the badge to go", /"count-visible"\s+variant\s+boolean false/);
      } finally {
        await launcher.stop();
      }
    });

    test("malformed arguments fail naming argument and command, and change nothing", async () => {
      await page.ok("sync_tray", { count: 3, groups: [[7, "Ops", 3]] });
      const before = await item.menuLabels();
      for (const args of [
        { count: -1, groups: [] },
        { count: 4294967296, groups: [] },
        { count: 1.5, groups: [] },
        { count: 1, groups: [{ id: 1, name: "x" }] },
        { count: 1, groups: [], paused: "no" },
      ]) {
        const r = await page.call("sync_tray", args);
        assert.equal(r.ok, false, JSON.stringify(args));
        assert.match(r.error ?? "", /of sync_tray/);
      }
      assert.match((await page.call("sync_tray", { count: -1, groups: [] })).error ?? "", /`count`/);
      assert.match((await page.call("set_sends_pending", {})).error ?? "", /`pending` of set_sends_pending/);
      assert.equal((await page.call("no_such_command", {})).ok, false);
      assert.deepEqual(await item.menuLabels(), before);
      assert.equal((await item.properties()).ToolTip[2], "Quillmere — 3 unread");
    });

    test("a group item shows the hidden window and the page receives open-chat with its id", async () => {
      await page.ok("sync_tray", { count: 2, groups: groups(2), paused: false });
      await until("the group items", async () => ((await item.menuLabels()).includes("Group 1 (1)") ? true : undefined));
      await requestClose(env, await waitForWindow(env));
      await until("the window to hide", async () => ((await visibleWindows(env)).length === 0 ? true : undefined));
      await page.clearEvents();

      await item.click("Group 1 (1)");
      await waitForWindow(env);
      assert.equal(await page.waitForEvent("open-chat"), 42);

      await page.clearEvents();
      await item.click("Group 2 (2)");
      assert.equal(await page.waitForEvent("open-chat"), -2);
    });

    test("pausing for 8 hours tells the page and leaves the window hidden", async () => {
      await requestClose(env, await waitForWindow(env));
      await until("the window to hide", async () => ((await visibleWindows(env)).length === 0 ? true : undefined));
      await page.clearEvents();
      await item.click("Pause alerts for 8 hours");
      assert.equal(await page.waitForEvent("pause-alerts"), 8);
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(await visibleWindows(env), []);

      await page.ok("sync_tray", { count: 0, groups: [], paused: true });
      await until("the paused menu", async () => ((await item.menuLabels()).includes("Resume alerts") ? true : undefined));
      await page.clearEvents();
      await item.click("Resume alerts");
      assert.equal(await page.waitForEvent("pause-alerts"), 0);
    });

    test("a left click on the icon brings the window back", async () => {
      assert.deepEqual(await visibleWindows(env), []);
      await item.activate();
      await waitForWindow(env);
      assert.equal(alive(pid), true);
    });
  });

  describe("the quit guard", () => {
    test("with sends pending the tray's Quit is held once, then quits", async () => {
      const env = session.freshHome();
      const page = await Page.open(env);
      const item = await waitForItem(env);
      const pid = await item.pid();
      try {
        await page.ok("set_sends_pending", { pending: true });
        await requestClose(env, await waitForWindow(env));
        await until("the window to hide", async () => ((await visibleWindows(env)).length === 0 ? true : undefined));

        await item.click("Quit Quillmere");
        assert.equal(await page.waitForEvent("quit-requested"), null);
        await waitForWindow(env); // brought forward for the question
        assert.equal(alive(pid), true);

        await item.click("Quit Quillmere");
        await until("the program to quit", async () => (alive(pid) ? undefined : true));
      } finally {
        await page.driver.stop();
        await stopProgram(pid);
      }
    });

    test("with sends pending Ctrl+Q is held once, then quits; quit_app quits at once", async () => {
      const env = session.freshHome();
      const page = await Page.open(env);
      const item = await waitForItem(env);
      const pid = await item.pid();
      try {
        await page.ok("set_sends_pending", { pending: true });
        const id = await waitForWindow(env);
        await xdotool(env, "windowfocus", "--sync", id);
        await xdotool(env, "key", "--clearmodifiers", "ctrl+q");
        assert.equal(await page.waitForEvent("quit-requested"), null);
        assert.equal(alive(pid), true);
        await xdotool(env, "key", "--clearmodifiers", "ctrl+q");
        await until("the program to quit", async () => (alive(pid) ? undefined : true));
      } finally {
        await page.driver.stop();
        await stopProgram(pid);
      }

      const env2 = session.freshHome();
      const page2 = await Page.open(env2);
      const pid2 = await (await waitForItem(env2)).pid();
      try {
        await page2.ok("set_sends_pending", { pending: true });
        await page2.call("quit_app", {}).catch(() => undefined);
        await until("the program to quit", async () => (alive(pid2) ? undefined : true));
        assert.deepEqual(await page2.events().catch(() => []), []);
      } finally {
        await page2.driver.stop();
        await stopProgram(pid2);
      }
    });
  });

  describe("start and close", () => {
    test("--hidden with a tray host shows no window; the icon brings it", async () => {
      const env = session.freshHome();
      const app = start(env, ["--hidden"]);
      const item = await waitForItem(env);
      await new Promise((r) => setTimeout(r, 1000));
      assert.deepEqual(await visibleWindows(env), []);
      await item.activate();
      await waitForWindow(env);
      await app.stop();
    });

    test("the first close hides with the hint and writes the marker; the second is silent", async () => {
      const env = session.freshHome();
      const monitor = await BusMonitor.start(env, "interface='org.freedesktop.Notifications',member='Notify'");
      const app = start(env);
      try {
        const item = await waitForItem(env);
        const id = await waitForWindow(env);
        await requestClose(env, id);
        await until("the window to hide", async () => ((await visibleWindows(env)).length === 0 ? true : undefined));
        await monitor.waitFor("the hint", /string "Quillmere is still running"/);
        assert.match(monitor.output(), /string "Chat alerts keep coming\. Find it in the menu bar, or quit from there\."/);
        const marker = join(env.XDG_CONFIG_HOME as string, CONFIG_ID, "background-hint-shown");
        assert.equal(readFileSync(marker, "utf8"), "1");

        await item.activate();
        await requestClose(env, await waitForWindow(env));
        await until("the window to hide", async () => ((await visibleWindows(env)).length === 0 ? true : undefined));
        await new Promise((r) => setTimeout(r, 500));
        assert.equal(monitor.output().match(/member=Notify/g)?.length, 1, "no second hint");
        assert.equal(app.proc.exitCode, null);
      } finally {
        await monitor.stop();
        await app.stop();
      }
    });

    test("the symbolic icon is written when missing or changed; without a place for it, the pixmap serves", async () => {
      const env = session.freshHome();
      const startAndRead = async (home: NodeJS.ProcessEnv) => {
        const app = start(home, ["--hidden"]);
        const props = await (await waitForItem(home)).properties();
        await app.stop();
        await until("the item to go", async () => ((await registeredItems(home)).length === 0 ? true : undefined));
        return props;
      };
      const first = await startAndRead(env);
      const file = symbolicFile(first);
      const written = statSync(file).ino;
      await startAndRead(env);
      assert.equal(statSync(file).ino, written, "left alone when it is already right");
      writeFileSync(file, "<svg/>");
      const again = await startAndRead(env);
      assert.equal(again.IconName, first.IconName);
      assert.equal(readFileSync(file, "utf8"), SYMBOLIC_SVG);

      // A cache folder that is a file: no name to offer, the pixmap still shows.
      const blocked = session.freshHome();
      writeFileSync(join(blocked.XDG_CACHE_HOME as string, CONFIG_ID), "in the way");
      const fallback = await startAndRead(blocked);
      assert.deepEqual([fallback.IconName, fallback.IconThemePath], ["", ""]);
      assert.equal(fallback.IconPixmap[0][0], 44);
    });

    test("when the tray host goes away closing quits; when it comes back the icon returns", async () => {
      const env = session.freshHome();
      const app = start(env);
      await waitForItem(env);
      await watcher.stop();
      try {
        // No tray now: the window is the only way back, so closing it ends the program.
        const id = await waitForWindow(env);
        await new Promise((r) => setTimeout(r, 300));
        await requestClose(env, id);
        assert.equal(await app.exited, 0);
        assert.equal(existsSync(join(env.XDG_CONFIG_HOME as string, CONFIG_ID, "background-hint-shown")), false);

        const again = start(env);
        await waitForWindow(env);
        assert.deepEqual(await registeredItems(env).catch(() => []), []);
        watcher = await startWatcher(session.env);
        await waitForItem(env);
        await requestClose(env, await waitForWindow(env));
        await until("the window to hide", async () => ((await visibleWindows(env)).length === 0 ? true : undefined));
        assert.equal(again.proc.exitCode, null);
        await again.stop();
      } finally {
        if (watcher.proc.exitCode !== null) watcher = await startWatcher(session.env);
      }
    });
  });
});

describe("an XEmbed tray and no StatusNotifierWatcher", () => {
  let session: DesktopSession;
  let tray: Daemon;
  let app: RunningApp | undefined;

  before(async () => {
    session = await startDesktopSession();
    tray = await startXEmbedTray(session.env);
  });
  after(async () => {
    await app?.stop();
    await tray?.stop();
    await session?.stop();
  });

  test("the docked icon makes the tray ready: --hidden stays hidden, closing hides", async () => {
    const env = session.freshHome();
    app = launch(env, ["--hidden"]);
    await until("the icon to dock", async () => ((await quillmereWindows(env)).docked.length ? true : undefined));
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual((await quillmereWindows(env)).main, []);

    assert.equal(await launch(env).exited, 0); // a second launch brings the window
    const [id] = await until("the window", async () => {
      const { main } = await quillmereWindows(env);
      return main.length ? main : undefined;
    });
    await requestClose(env, id);
    await until("the window to hide", async () => ((await quillmereWindows(env)).main.length ? undefined : true));
    assert.equal(app.proc.exitCode, null);
  });
});
