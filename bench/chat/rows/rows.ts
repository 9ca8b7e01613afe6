// 300 message rows drawn from scratch, as a conversation opens: React's commit and the painted
// frame (the render starts in an animation frame's callbacks; the next frame's callback comes
// after that frame is painted), in Chromium and in the desktop web view.
// Goal: median under 50 ms in Chromium, and the web view within 1.5 times Chromium's median.
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startDesktopSession } from "../../../e2e/desktop/session.ts";
import { WebDriverSession } from "../../../e2e/desktop/webdriver.ts";
import { serveWebBuild } from "../../../e2e/web/harness.ts";

const { chromium } = createRequire(join(import.meta.dirname, "../../../e2e/package.json"))(
  "playwright-core",
) as typeof import("playwright-core");

const ROUNDS = Number(process.env.ROUNDS ?? 15);
const ROWS = 300;
// Both engines draw over the same area.
const VIEWPORT = { width: 1000, height: 760 };
type Round = { committed: number; painted: number; rows: number };

// Page code as text: the runner's compiler would wrap functions in a helper the page lacks.
const rounds = (n: number) => `(async (n, rows) => {
  const out = [];
  for (let i = 0; i <= n; i++) {
    out.push(await __quillmereTest.pieces.timeRowsMount(rows));
    await new Promise((r) => setTimeout(r, 50));
  }
  return out;
})(${n}, ${ROWS})`;

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// ---- Chromium, the web build ----
const web = await serveWebBuild();
const profile = mkdtempSync(join(tmpdir(), "qm-rows-bench-"));
let inChromium: Round[];
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  viewport: VIEWPORT,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`${web.origin}/`);
  await page.waitForFunction(() => "__quillmereTest" in globalThis);
  inChromium = (await page.evaluate(rounds(ROUNDS))) as Round[];
} finally {
  await context.close();
  await web.close();
  rmSync(profile, { recursive: true, force: true });
}

// ---- the desktop web view ----
const session = await startDesktopSession();
let inDesktop: Round[];
let driver: WebDriverSession | undefined;
try {
  driver = await WebDriverSession.start(session.freshHome());
  await driver.setWindowSize(VIEWPORT.width, VIEWPORT.height);
  await driver.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
  inDesktop = await driver.executeAsync<Round[]>(
    `const done = arguments[arguments.length - 1];
     ${rounds(ROUNDS)}.then(done, (e) => done([{ committed: NaN, painted: NaN, rows: String(e) }]));`,
  );
} finally {
  await driver?.stop();
  await session.stop();
}

console.log(`${ROWS} mixed message rows drawn from scratch, ms: first, then median / max of ${ROUNDS} (commit median)`);
const chromiumMedian = median(inChromium.slice(1).map((r) => r.painted));
for (const [where, all] of [["Chromium", inChromium], ["desktop web view", inDesktop]] as const) {
  const [first, ...rest] = all;
  const painted = rest.map((r) => r.painted);
  const m = median(painted);
  const goal =
    where === "Chromium"
      ? `goal < 50: ${m < 50 ? "met" : "NOT met"}`
      : `goal ≤ 1.5 × Chromium (${(1.5 * chromiumMedian).toFixed(0)}): ${m <= 1.5 * chromiumMedian ? "met" : "NOT met"}`;
  console.log(
    `  ${where.padEnd(17)} first ${first.painted.toFixed(0).padStart(4)}   ${m.toFixed(1)} / ${Math.max(...painted).toFixed(0)}   (commit ${median(rest.map((r) => r.committed)).toFixed(1)}, ${first.rows} rows)   ${goal}`,
  );
}
