// Scrolling up through a long conversation in the desktop program: rows coming into view are
// drawn at their real height only then, and the rows the member is looking at must not move by
// more than the scroll itself (WebKit has no scroll anchoring of its own).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";
import { addLongGroup } from "../longGroup.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { signInPage } from "./signInPage.ts";
import { WebDriverSession } from "./webdriver.ts";

const DEMO = "demo@quillmere.test";
const SIZE = 1500;

const words = "diary board travel venue catering policy agenda offsite principal calendar".split(" ");

/** `SIZE` messages from one word to several lines, in runs of one to three per sender. */
const addLongScroll = (dev: RunningDevService) =>
  addLongGroup(dev, DEMO, {
    name: "Long scroll",
    size: SIZE,
    others: 4,
    text: (i) => Array.from({ length: 1 + ((i * 37) % 60) }, (_, k) => words[(i + k) % words.length]).join(" "),
    mine: (i) => Math.floor(i / (1 + (i % 3))) % 3 === 0,
  });

type Frame = { moved: number; wanted: number; stepped: boolean; atTop: boolean };

describe("scrolling a long conversation in the desktop program", () => {
  let session: DesktopSession;
  let dev: RunningDevService;
  let page: WebDriverSession;
  let group: number;

  before(async () => {
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    session = await startDesktopSession();
    group = addLongScroll(dev);
    page = await WebDriverSession.start(session.freshHome(), [`--service-origin=${dev.url}`]);
    await page.setWindowSize(1000, 760);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    await signInPage(page, dev.url, DEMO);
    await page.waitFor("the signed-in frame", "return Boolean(document.querySelector('.qm-sidebar'))", 20_000);
  });

  after(async () => {
    await page?.stop();
    await session?.stop();
    await dev?.close();
  });

  // Each frame: the row across the middle of the view, then a scroll up by `step`, then where
  // that row is two frames on. Pages of older messages load from the service on the way.
  const scrollUp = (step: number, frames: number) =>
    page.executeAsync<Frame[] | { error: string }>(
      `const done = arguments[arguments.length - 1];
       const [group, step, count] = arguments;
       const frame = () => new Promise((r) => requestAnimationFrame(r));
       (async () => {
         const unmount = __quillmereTest.conversation.mountConversationTestbed(group);
         try {
           while (!document.querySelector(".qm-convo-testbed .qm-row")) await frame();
           for (let i = 0; i < 10; i++) await frame();
           const area = document.querySelector(".qm-convo-testbed .qm-convo-scroll");
           const rows = area.getElementsByClassName("qm-row");
           const middle = () => {
             const box = area.getBoundingClientRect();
             const y = (box.top + box.bottom) / 2;
             for (const row of rows) {
               const r = row.getBoundingClientRect();
               if (r.bottom > y) return [row, r.top - box.top];
             }
             return null;
           };
           const out = [];
           for (let i = 0; i < count && area.scrollTop > 0; i++) {
             const seen = middle();
             const first = rows[0];
             const wanted = Math.min(step, area.scrollTop);
             area.scrollTop -= step;
             await frame();
             await frame();
             if (!seen) continue;
             const [row, top] = seen;
             if (!row.isConnected) continue;
             const now = row.getBoundingClientRect().top - area.getBoundingClientRect().top;
             out.push({ moved: now - top, wanted, stepped: rows[0] !== first, atTop: area.scrollTop === 0 });
           }
           return out;
         } finally {
           unmount();
         }
       })().then(done, (e) => done({ error: String(e) }));`,
      group,
      step,
      frames,
    );

  for (const step of [40, 150]) {
    test(`at ${step} px a frame the rows in view move only as far as the scroll`, async () => {
      const frames = await scrollUp(step, 240);
      assert.ok(Array.isArray(frames), JSON.stringify(frames));
      // Older windows and pages came in on the way, so rows were drawn for the first time.
      assert.ok(frames.filter((f) => f.stepped).length >= 2, "the window stepped at least twice");
      // Window steps included, every frame keeps the middle row exactly where the scroll takes
      // it; only at the very top is there no room to scroll for a row above that shrank.
      const jumps = frames.filter((f) => !f.atTop && Math.abs(f.moved - f.wanted) > 1);
      assert.deepEqual(
        jumps.map((f) => Math.round(f.moved - f.wanted)),
        [],
        `${jumps.length} of ${frames.length} frames moved the rows in view by more than the scroll`,
      );
    });
  }
});
