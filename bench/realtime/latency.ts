// Realtime latency: from a chat message posted through the devservice API (as another
// member) to the client's group-event handler in the page, for the web build in Chromium
// and the desktop build in the real program.
import { startDevService } from "../../devservice/src/index.ts";
import { startDesktopSession } from "../../e2e/desktop/session.ts";
import { WebDriverSession } from "../../e2e/desktop/webdriver.ts";
import { devPost, requestLink, startWeb, waitForPath } from "../../e2e/web/harness.ts";

const MESSAGES = Number(process.env.MESSAGES ?? 200);
const EMAIL = "demo@quillmere.test";

type Dev = Awaited<ReturnType<typeof startDevService>>;
// Runs page script (a function body taking `args`) and answers its value.
type InPage = <T>(body: string, ...args: unknown[]) => Promise<T>;

const RECORDER = `
  if (!window.__rx) {
    window.__rx = {};
    window.__quillmereTest.realtime.onGroupEvent((e) => {
      const m = /bench-(\\d+)/.exec(JSON.stringify(e.payload));
      if (e.name === "message-created" && m) window.__rx[m[1]] = Date.now();
    });
  }
  return true;`;

function sender(dev: Dev) {
  const row = dev.service.db
    .prepare(
      `SELECT gm.group_id AS gid, other.user_id AS uid FROM group_members gm
       JOIN users u ON u.id = gm.user_id AND u.email = ?
       JOIN group_members other ON other.group_id = gm.group_id AND other.user_id <> gm.user_id
       ORDER BY gm.group_id LIMIT 1`,
    )
    .get(EMAIL) as { gid: number; uid: number };
  return row;
}

async function measure(dev: Dev, inPage: InPage): Promise<number[]> {
  await inPage(RECORDER);
  const { gid, uid } = sender(dev);
  for (let i = 0; dev.service.realtime.subscriberCount(`App.Models.Group.${gid}`) === 0; i++) {
    if (i > 300) throw new Error(`the page never joined group ${gid}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  const out: number[] = [];
  for (let i = 0; i < MESSAGES; i++) {
    const posted = Date.now();
    await devPost(dev, `dev/test/as/${uid}/api/chat-groups/${gid}/messages`, { type: "text", content: `bench-${i}` });
    let received: number | null = null;
    for (let tries = 0; received === null && tries < 500; tries++) {
      received = await inPage<number | null>(`return window.__rx[args[0]] ?? null;`, String(i));
      if (received === null) await new Promise((r) => setTimeout(r, 2));
    }
    if (received === null) throw new Error(`message ${i} never arrived`);
    out.push(received - posted);
  }
  return out;
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], p95: s[Math.floor(s.length * 0.95)] };
};
const results: Record<string, { median: number; p95: number }> = {};

// Web build in Chromium.
{
  const run = await startWeb();
  try {
    const mail = await requestLink(run.dev, EMAIL);
    await run.page.goto(mail.link);
    await waitForPath(run.page, (p) => p === "/home" || p === "/welcome");
    await run.page.waitForFunction(() => (globalThis as any).__quillmereTest?.realtime.state() === "connected");
    const inPage: InPage = (body, ...args) =>
      run.page.evaluate(([b, a]) => new Function("args", b as string)(a), [body, args] as const) as never;
    results.web = stats(await measure(run.dev, inPage));
  } finally {
    await run.close();
  }
}

// Desktop build in the real program.
{
  const dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
  const session = await startDesktopSession();
  let page: WebDriverSession | undefined;
  try {
    page = await WebDriverSession.start(session.freshHome(), [`--service-origin=${dev.url}`]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    const { token } = (await devPost(dev, "dev/test/sign-in", { email: EMAIL })) as { token: string };
    await page.execute(`window.__quillmereTest.sessionStore.signIn(arguments[0], arguments[1]);
      window.__quillmereTest.router.navigate({ to: "/home" });`, token, EMAIL);
    await page.waitFor("the socket", `return window.__quillmereTest.realtime.state() === "connected"`, 30_000);
    const p = page;
    const inPage: InPage = (body, ...args) => p.execute(`return (function (args) { ${body} })(arguments[0]);`, args);
    results.desktop = stats(await measure(dev, inPage));
  } finally {
    await page?.stop();
    await session.stop();
    await dev.close();
  }
}

console.log(`realtime: API post → page handler, ${MESSAGES} messages each (goal: median < 20 ms)`);
for (const [build, s] of Object.entries(results)) {
  console.log(`  ${build.padEnd(8)} median ${String(s.median).padStart(3)} ms   p95 ${String(s.p95).padStart(3)} ms`);
}
