// Alerts reach notification-daemon, a server that reads markup in bodies, as text: what
// the page sends is what the member sees, never markup the server acts on.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { BusMonitor, type Daemon, dbus, startNotificationDaemon } from "./tray.ts";
import { WebDriverSession } from "./webdriver.ts";

/** Summary and body of each Notify call dbus-monitor printed (single-line texts only). */
function notifyCalls(output: string): Array<{ summary: string; body: string }> {
  const call =
    /member=Notify\n\s+string ".*"\n\s+uint32 \d+\n\s+string ".*"\n\s+string "(.*)"\n\s+string "(.*)"\n\s+array \[/g;
  return [...output.matchAll(call)].map(([, summary, body]) => ({ summary, body }));
}

describe("notifications", () => {
  let session: DesktopSession;
  let server: Daemon;
  let page: WebDriverSession;
  let env: NodeJS.ProcessEnv;

  before(async () => {
    session = await startDesktopSession();
    server = await startNotificationDaemon(session.env);
    env = session.freshHome();
    page = await WebDriverSession.start(env);
    await page.waitFor("the host bridge", "return !!window.webkit?.messageHandlers?.quillmere");
  });
  after(async () => {
    await page?.stop();
    await server?.stop();
    await session?.stop();
  });

  test("member text in an alert reaches a markup-reading server escaped, the title as it is", async () => {
    const [caps] = await dbus<[string[]]>(
      env,
      "org.freedesktop.Notifications",
      "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications.GetCapabilities",
    );
    assert.ok(caps.includes("body-markup"), `the server reads markup: ${caps}`);

    const monitor = await BusMonitor.start(env, "interface='org.freedesktop.Notifications',member='Notify'");
    try {
      const cases = [
        {
          title: `Ops <b>team</b> & "co"`,
          body: `<b>bold</b> <a href="https://evil.test/">link</a> <img src="file:///etc/passwd"/>`,
          sent: "&lt;b&gt;bold&lt;/b&gt; &lt;a href=&quot;https://evil.test/&quot;&gt;link&lt;/a&gt; &lt;img src=&quot;file:///etc/passwd&quot;/&gt;",
        },
        { title: "Ada", body: "Q&A at 3 &amp; it's <i>on</i>", sent: "Q&amp;A at 3 &amp;amp; it&apos;s &lt;i&gt;on&lt;/i&gt;" },
        { title: "Ada", body: "caf\u00e9 \u{1F600} \u0007bell", sent: "caf\u00e9 \u{1F600} \uFFFDbell" },
        { title: "Ada", body: "plain words", sent: "plain words" },
      ];
      for (const c of cases) {
        const answer = await page.hostCall("plugin:notification|notify", { title: c.title, body: c.body });
        assert.deepEqual(answer, { ok: true, value: null }, c.body);
      }
      await monitor.waitFor("every alert", new RegExp(`(member=Notify[\\s\\S]*){${cases.length}}`));
      assert.deepEqual(
        notifyCalls(monitor.output()),
        cases.map((c) => ({ summary: c.title, body: c.sent })),
      );
    } finally {
      await monitor.stop();
    }
  });
});
