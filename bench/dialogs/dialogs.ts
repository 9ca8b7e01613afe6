// Key press to painted for the window's overlays in the real program: real X key events (xdotool)
// reach the web view, a page-side probe notes the time of the keydown, sees the overlay inserted
// and waits two animation frames, the second of which runs only once the first frame with the
// overlay is painted. The first opening after start-up is reported apart from the rest.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { startDevService } from "../../devservice/src/index.ts";
import { waitForWindow } from "../../e2e/desktop/app.ts";
import { startDesktopSession } from "../../e2e/desktop/session.ts";
import { WebDriverSession } from "../../e2e/desktop/webdriver.ts";

const run = promisify(execFile);
const ROUNDS = Number(process.env.ROUNDS ?? 15);
const overlays = [
  { name: "command palette", key: "ctrl+k", selector: "[role=dialog]" },
  { name: "shortcuts dialog", key: "ctrl+slash", selector: "[role=dialog]" },
  { name: "find bar", key: "ctrl+f", selector: ".qm-find-bar" },
];

const probe = `
  window.__opened = [];
  addEventListener("keydown", (e) => {
    if (!(e.ctrlKey && ["k", "/", "f"].includes(e.key))) return;
    const t0 = performance.now();
    const selector = e.key === "f" ? ".qm-find-bar" : "[role=dialog]";
    if (document.querySelector(selector)) return;
    const seen = () => {
      if (!document.querySelector(selector)) return false;
      const inserted = performance.now() - t0;
      requestAnimationFrame(() => requestAnimationFrame(() =>
        window.__opened.push({ inserted, painted: performance.now() - t0 })));
      return true;
    };
    const watch = new MutationObserver(() => { if (seen()) watch.disconnect(); });
    watch.observe(document.body, { childList: true, subtree: true });
  }, true);`;

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * p))];
};

const dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
const session = await startDesktopSession();
let page: WebDriverSession | undefined;
try {
  const env = session.freshHome();
  page = await WebDriverSession.start(env, [`--service-origin=${dev.url}`]);
  await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
  const signed = await fetch(new URL("dev/test/sign-in", dev.url), {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "demo@quillmere.test" }),
  });
  const { data } = (await signed.json()) as { data: { token: string } };
  await page.execute(
    `__quillmereTest.sessionStore.signIn(arguments[0], "demo@quillmere.test");
     __quillmereTest.router.navigate({ to: "/home" });`,
    data.token,
  );
  await page.waitFor("the signed-in frame", "return Boolean(document.querySelector('.qm-sidebar'))", 20_000);
  await page.execute(probe);
  const win = await waitForWindow(env);
  const key = (k: string) => run("xdotool", ["key", "--window", win, k], { env });
  const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
  await pause(1000);

  console.log(`key press to painted, ms (first opening, then median / 90th percentile / max of ${ROUNDS})`);
  for (const overlay of overlays) {
    await page.execute("window.__opened = []");
    for (let i = 0; i <= ROUNDS; i++) {
      await key(overlay.key);
      await page.waitFor(overlay.name, `return window.__opened.length > ${i} || null`, 10_000);
      await pause(200);
      await key("Escape");
      await page.waitFor("closed", `return !document.querySelector(${JSON.stringify(overlay.selector)})`, 5_000);
      await pause(200);
    }
    const opened = await page.execute<{ inserted: number; painted: number }[]>("return window.__opened");
    const [first, ...rest] = opened.map((o) => o.painted);
    const inserted = percentile(
      opened.map((o) => o.inserted),
      0.5,
    );
    console.log(
      `${overlay.name.padEnd(17)} first ${first.toFixed(0).padStart(5)}   ${percentile(rest, 0.5).toFixed(0)} / ${percentile(rest, 0.9).toFixed(0)} / ${Math.max(...rest).toFixed(0)}   (in the document after ${inserted.toFixed(0)})`,
    );
  }
} finally {
  await page?.stop();
  await session.stop();
  await dev.close();
}
