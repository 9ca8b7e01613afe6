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

type Frame = { moved: number; wanted: number; stepped: boolean; atEnd: boolean };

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

  /**
   * Runs page code over the conversation mounted alone and settled: `body` has `area` (the
   * scroll area), `frame()`, `wait(ms)` and the further arguments as `args`, and answers the result.
   */
  const inConversation = <T>(body: string, ...args: unknown[]) =>
    page.executeAsync<T | { error: string }>(
      `const done = arguments[arguments.length - 1];
       const [group, ...args] = Array.from(arguments).slice(0, -1);
       const frame = () => new Promise((r) => requestAnimationFrame(r));
       const wait = (ms) => new Promise((r) => setTimeout(r, ms));
       (async () => {
         const unmount = __quillmereTest.conversation.mountConversationTestbed(group);
         try {
           while (!document.querySelector(".qm-convo-testbed .qm-row")) await frame();
           for (let i = 0; i < 10; i++) await frame();
           const area = document.querySelector(".qm-convo-testbed .qm-convo-scroll");
           ${body}
         } finally {
           unmount();
         }
       })().then(done, (e) => done({ error: String(e) }));`,
      group,
      ...args,
    );

  // Each frame: the row across the middle of the view, then a scroll by `step` (up when negative),
  // then where that row is two frames on. Pages of older messages load from the service on the
  // way up; scrolling down starts from the very beginning, reached first.
  const scrollBy = (step: number, frames: number) =>
    inConversation<Frame[]>(
      `const [step, count] = args;
           const rows = area.getElementsByClassName("qm-row");
           const edges = area.getElementsByClassName("qm-convo-edge");
           const atBeginning = () =>
             area.scrollTop === 0 && Array.from(edges, (e) => e.textContent).join(" ").includes("Beginning of");
           if (step > 0)
             for (let i = 0; i < 2000 && !atBeginning(); i++) {
               area.scrollTop = 0;
               await frame();
             }
           const room = () => (step < 0 ? area.scrollTop : area.scrollHeight - area.clientHeight - area.scrollTop);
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
           for (let i = 0; i < count && room() > 0; i++) {
             const seen = middle();
             const first = rows[0];
             const wanted = -Math.sign(step) * Math.min(Math.abs(step), room());
             area.scrollTop += step;
             await frame();
             await frame();
             if (!seen) continue;
             const [row, top] = seen;
             if (!row.isConnected) continue;
             const now = row.getBoundingClientRect().top - area.getBoundingClientRect().top;
             out.push({ moved: now - top, wanted, stepped: rows[0] !== first, atEnd: room() === 0 });
           }
           return out;`,
      step,
      frames,
    );

  test("once the member stops scrolling, a row in view that grows grows downward", async () => {
    const result = await inConversation<{ grew: number; moved: number[]; at: number }>(
      `for (let i = 0; i < 20; i++) {
             area.scrollTop -= 100;
             await frame();
           }
           await wait(600);
           const box = area.getBoundingClientRect();
           const inView = [...area.getElementsByClassName("qm-row")].filter((r) => {
             const b = r.getBoundingClientRect();
             return b.top >= box.top && b.bottom <= box.top + box.height / 2;
           });
           // A row wholly in the upper half, below the first in view, with no chips yet.
           const row = inView.slice(1).find((r) => !r.querySelector(".qm-chips"));
           if (!row) return { error: "no row to react to in the upper half" };
           const id = Number(row.id.slice("message-".length));
           const tops = () => inView.map((r) => r.getBoundingClientRect().top);
           const before = tops();
           const height = row.getBoundingClientRect().height;
           // A reaction arrives for it.
           __quillmereTest.queries.setQueryData(["messages", group], (data) => ({
             ...data,
             pages: data.pages.map((p) => ({
               ...p,
               messages: p.messages.map((m) =>
                 m.id === id ? { ...m, reactions: [{ emoji: "👍", count: 1, user_ids: [987654] }] } : m),
             })),
           }));
           for (let i = 0; i < 3; i++) await frame();
           await wait(100);
           const after = tops();
           return {
             grew: row.getBoundingClientRect().height - height,
             moved: after.map((t, i) => t - before[i]),
             at: inView.indexOf(row),
           };`,
    );
    assert.ok(!("error" in result), JSON.stringify(result));
    assert.ok(result.grew >= 10, `the row grew by ${result.grew} px`);
    // The row and those above it stay where they are; only rows below it move down.
    const above = result.moved.slice(0, result.at + 1);
    assert.ok(
      above.every((m) => Math.abs(m) <= 1),
      `the row (${result.at}) and those above it moved by ${above.map(Math.round).join(", ")} px`,
    );
  });

  for (const step of [-40, -150, 150]) {
    const way = step < 0 ? "up" : "down";
    test(`scrolling ${way} at ${Math.abs(step)} px a frame the rows in view move only as far as the scroll`, async () => {
      const frames = await scrollBy(step, 320);
      assert.ok(Array.isArray(frames), JSON.stringify(frames));
      // The window moved on the way, so rows were drawn for the first time and others let go.
      assert.ok(frames.filter((f) => f.stepped).length >= 2, "the window stepped at least twice");
      // Window steps included, every frame keeps the middle row exactly where the scroll takes
      // it; only at the very end is there no room to scroll for a row that changed size.
      const jumps = frames.filter((f) => !f.atEnd && Math.abs(f.moved - f.wanted) > 1);
      assert.deepEqual(
        jumps.map((f) => Math.round(f.moved - f.wanted)),
        [],
        `${jumps.length} of ${frames.length} frames moved the rows in view by more than the scroll`,
      );
    });
  }
});
