import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { crc32, deflateSync } from "node:zlib";
import { type Browser, chromium, type Locator, type Page } from "playwright-core";
import { demoEmail, devGet, devPost, eventually, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";

// Two members chatting in one group, each in a browser of their own against one devservice, using
// only what a member can click and type: what one does reaches the other's open conversation, the
// group list's unread count, the divider, the jump button and read state, and a send that fails
// while the service is down keeps its text and goes exactly once on "Retry".
// Screenshots of both windows go to $QM_SHOTS when it is set.
const shots = process.env.QM_SHOTS;
const GROUP = "General";
const OTHER_GROUP = "Wellbeing";
const B_EMAIL = "kwame.asante@example.test";
const B_NAME = "Kwame Asante";
/** How long the other member may take to see a change: generous, but a change that never comes fails. */
const SEEN_WITHIN = 3_000;

let run: WebRun;
let browserB: Browser;
let a: Page;
let b: Page;
let groupId = 0;
let bId = 0;

before(async () => {
  if (shots) mkdirSync(shots, { recursive: true });
  run = await startWeb();
  a = run.page;
  await a.setViewportSize({ width: 1000, height: 720 });
  browserB = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking"],
  });
  const contextB = await browserB.newContext({ viewport: { width: 1000, height: 720 } });
  await contextB.addInitScript(
    (config) => {
      (globalThis as Record<string, unknown>).__quillmereServiceConfig = config;
    },
    {
      apiBase: `http://127.0.0.1:${run.dev.port}/`,
      reverbHost: run.dev.realtime.host,
      reverbPort: run.dev.realtime.port,
      reverbKey: run.dev.realtime.key,
      reverbScheme: "http",
    },
  );
  b = await contextB.newPage();
  b.setDefaultTimeout(15_000);

  const db = run.dev.service.db;
  groupId = (db.prepare("SELECT id FROM chat_groups WHERE name = ?").get(GROUP) as { id: number }).id;
  bId = (db.prepare("SELECT id FROM users WHERE email = ?").get(B_EMAIL) as { id: number }).id;

  for (const [page, email] of [
    [a, demoEmail],
    [b, B_EMAIL],
  ] as const) {
    const mail = await requestLink(run.dev, email);
    await page.goto(mail.link);
    await waitForPath(page, (p) => p === "/home" || p === "/welcome");
  }
});
after(async () => {
  await browserB?.close();
  await run?.close();
});

const groupRow = (page: Page, name: string) =>
  page
    .locator(".qm-group-row")
    .filter({ has: page.locator(".qm-group-name", { hasText: new RegExp(`^${name.replace(/[&]/g, "\\$&")}$`) }) });

/** A sent message's row (not an outbox entry) whose own text, not a quote of it, holds `text`. */
const messageRow = (page: Page, text: string) =>
  page.locator(".qm-convo-scroll [id^='message-']").filter({ has: page.locator(".qm-msg-text", { hasText: text }) });

const composer = (page: Page) => page.getByRole("textbox", { name: `Message ${GROUP}` });

async function openGroup(page: Page, name: string, id: number | null = null): Promise<void> {
  await groupRow(page, name).locator("a").click();
  if (id !== null) await waitForPath(page, (p) => p === `/chat/${id}`);
  await page.getByRole("button", { name: `${name}: group info` }).waitFor();
}

/** Waits for the locator on the other member's screen, failing when it takes longer than SEEN_WITHIN. */
async function seen(what: string, locator: Locator, since = Date.now()): Promise<void> {
  const left = Math.max(0, since + SEEN_WITHIN - Date.now());
  await locator.waitFor({ timeout: left }).catch(() => {
    throw new Error(`${what}: not seen within ${SEEN_WITHIN} ms`);
  });
}

async function send(page: Page, text: string): Promise<number> {
  await composer(page).fill(text);
  await composer(page).press("Enter");
  return Date.now();
}

/** The message's id, once the service has it (the row is no longer an outbox entry). */
async function idOf(page: Page, text: string): Promise<number> {
  const row = messageRow(page, text);
  await row.waitFor();
  return Number((await row.getAttribute("id"))?.replace("message-", ""));
}

async function menuOf(page: Page, row: Locator, item: string): Promise<void> {
  await row.hover();
  await row.getByRole("button", { name: "Message actions" }).click();
  await page.getByRole("menu", { name: "Message actions" }).getByRole("menuitem", { name: item }).click();
}

/** The group's unread count for B, as the service reports it. */
async function unreadAtService(): Promise<number | undefined> {
  const list = (await devGet(run.dev, `dev/test/as/${bId}/api/chat-groups?per_page=100&version=2`)) as {
    data: { id: number; unread_count: number }[];
  };
  return list.data.find((g) => g.id === groupId)?.unread_count;
}

/** A small opaque PNG, drawn here so the test needs no file of its own. */
function png(width: number, height: number, rgb: [number, number, number]): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body) >>> 0, body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const line = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => line));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** The colour drawn at a point of the page, as "rgb(r, g, b)". */
async function pixel(page: Page, x: number, y: number): Promise<string> {
  const shot = await page.screenshot({ clip: { x: Math.round(x), y: Math.round(y), width: 1, height: 1 } });
  return page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const g = canvas.getContext("2d") as CanvasRenderingContext2D;
    g.drawImage(img, 0, 0);
    const [r, gr, bl] = g.getImageData(0, 0, 1, 1).data;
    return `rgb(${r}, ${gr}, ${bl})`;
  }, `data:image/png;base64,${shot.toString("base64")}`);
}

/** Whether two colours (the first ones named in each text) are within a few steps of each other. */
function near(a: string, b: string): boolean {
  const rgb = (css: string) => (css.match(/\d+/g) ?? []).slice(0, 3).map(Number);
  const [x, y] = [rgb(a), rgb(b)];
  return x.length === 3 && y.length === 3 && x.every((v, i) => Math.abs(v - (y[i] ?? 0)) <= 24);
}

async function screenshots(name: string): Promise<void> {
  if (!shots) return;
  await a.screenshot({ path: `${shots}/two-members-${name}-a.png` });
  await b.screenshot({ path: `${shots}/two-members-${name}-b.png` });
}

describe("two members in one group", () => {
  it("B sees A's messages arrive: the unread count and divider first, then each kind live", async () => {
    // B has read the group, then looks at another one.
    await b.getByRole("link", { name: /^Chat/ }).click();
    await openGroup(b, GROUP, groupId);
    await eventually(unreadAtService, (n) => n === 0);
    await openGroup(b, OTHER_GROUP);
    await a.getByRole("link", { name: /^Chat/ }).click();
    await openGroup(a, GROUP, groupId);

    const first = "Morning all, the venue is booked";
    const second = "Doors open at six";
    let since = await send(a, first);
    await idOf(a, first);
    await send(a, second);
    await idOf(a, second);
    await seen("B's unread count", groupRow(b, GROUP).locator(".qm-count-badge", { hasText: /^2$/ }), since);

    await openGroup(b, GROUP, groupId);
    await b.locator("#unread-divider").waitFor();
    const afterDivider = await b.evaluate(() => {
      const marks = [...document.querySelectorAll("#unread-divider, [id^='message-']")];
      return marks[marks.indexOf(document.querySelector("#unread-divider") as Element) + 1]?.textContent ?? "";
    });
    assert.ok(afterDivider.includes(first), `the divider stands before "${first}", not before "${afterDivider}"`);

    // With the group open, each kind arrives on its own.
    const plain = "Plain one: lunch at noon?";
    since = await send(a, plain);
    await seen("a text", messageRow(b, plain), since);

    await menuOf(a, messageRow(a, first), "Reply");
    await a.locator(".qm-composer-banner").getByText(first).waitFor();
    since = await send(a, "Bring your badge");
    const reply = messageRow(b, "Bring your badge");
    await seen("a reply", reply, since);
    assert.match(
      (await reply.locator(".qm-quote").getAttribute("aria-label")) ?? "",
      /^Replying to Ann Lee: Morning all, the venue is booked\. Show original$/,
    );

    await composer(a).click();
    await a.keyboard.type("@Kwa");
    await a.getByRole("listbox", { name: "People to mention" }).waitFor();
    for (let i = 0; i < 8; i++) {
      const active = a.locator('[role="option"][aria-selected="true"] .qm-member-name-text');
      await active.waitFor();
      if ((await active.textContent()) === B_NAME) break;
      await a.keyboard.press("ArrowDown");
    }
    await a.keyboard.press("Enter");
    await a.keyboard.type("can you sign us in?");
    assert.equal(await composer(a).inputValue(), `@${B_NAME} can you sign us in?`);
    await a.keyboard.press("Enter");
    since = Date.now();
    const mention = messageRow(b, "can you sign us in?");
    await seen("a mention", mention.locator(".qm-bubble-mentions-me"), since);
    assert.match((await mention.textContent()) ?? "", new RegExp(`@${B_NAME}`));
    // The ring goes all round the bubble: the row must not clip what is drawn outside it.
    const bubble = mention.locator(".qm-bubble");
    const ring = await bubble.evaluate((el) => getComputedStyle(el).boxShadow);
    const edge = await bubble.boundingBox();
    assert.ok(edge);
    const under = await pixel(b, edge.x + edge.width / 2, edge.y + edge.height + 1);
    assert.ok(near(under, ring), `under the mention's bubble: ${under}, the ring is ${ring}`);

    const chooser = a.waitForEvent("filechooser");
    await a.getByRole("button", { name: "Attach photo or video" }).click();
    await (await chooser).setFiles({ name: "floor-plan.png", mimeType: "image/png", buffer: png(48, 32, [30, 120, 200]) });
    since = Date.now();
    const picture = b.locator(".qm-convo-scroll [id^='message-']").last().getByRole("button", { name: "Open image" });
    await seen("a picture", picture, since);
    await b.waitForFunction(() => {
      const rows = document.querySelectorAll(".qm-convo-scroll [id^='message-']");
      const img = rows[rows.length - 1]?.querySelector<HTMLImageElement>(".qm-media img");
      return img?.complete === true && img.naturalWidth === 48;
    });
    await screenshots("step1");
  });

  it("B's reaction shows on A's screen, and goes when B takes it back", async () => {
    const row = messageRow(b, "Plain one: lunch at noon?");
    await row.hover();
    await row.getByRole("button", { name: "React", exact: true }).click();
    await b.getByRole("dialog", { name: "React to message" }).getByRole("button", { name: "React 👍" }).click();
    const since = Date.now();
    const chip = messageRow(a, "Plain one: lunch at noon?").locator(".qm-chip");
    await seen("the reaction", chip.and(a.getByRole("button", { name: "👍 1 reaction" })), since);
    assert.equal(await chip.getAttribute("title"), B_NAME);

    await row.getByRole("button", { name: "👍 1 reaction, including you" }).click();
    await chip.waitFor({ state: "detached", timeout: SEEN_WITHIN }).catch(() => {
      throw new Error(`the removed reaction still shows after ${SEEN_WITHIN} ms`);
    });
  });

  it("A's edit and deletion reach B", async () => {
    const edited = await idOf(a, "Plain one: lunch at noon?");
    const deleted = await idOf(a, "Doors open at six");

    await menuOf(a, messageRow(a, "Plain one: lunch at noon?"), "Edit");
    const field = a.getByRole("textbox", { name: "Edit message" });
    await field.fill("Plain one: lunch at one?");
    await field.press("Enter");
    let since = Date.now();
    await seen("the edit", b.locator(`#message-${edited}`).filter({ hasText: "lunch at one?" }), since);
    await seen("the edited mark", b.locator(`#message-${edited}`).getByText("Edited ·"), since);

    await menuOf(a, messageRow(a, "Doors open at six"), "Delete…");
    const confirm = a.getByRole("dialog", { name: "Delete for everyone?" });
    await confirm.getByRole("button", { name: "Delete" }).click();
    since = Date.now();
    await seen("the deletion", b.locator(`#message-${deleted}`).getByText("This message was deleted"), since);
    assert.equal(await b.locator(`#message-${deleted}`).getByText("Doors open at six").count(), 0);
    await a.locator(`#message-${deleted}`).getByText("This message was deleted").waitFor();
    await screenshots("step3-light");
    if (shots) {
      for (const page of [a, b]) await page.emulateMedia({ colorScheme: "dark" });
      await a.waitForTimeout(300);
      await screenshots("step3-dark");
      for (const page of [a, b]) await page.emulateMedia({ colorScheme: "light" });
    }
  });

  it("B, scrolled up, is told how many arrived; jumping to them makes the group read at the service", async () => {
    await eventually(unreadAtService, (n) => n === 0);
    const scroller = b.locator(".qm-convo-scroll");
    const box = await scroller.boundingBox();
    assert.ok(box);
    await b.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const newest = b.locator(".qm-convo-scroll [id^='message-']").last();
    for (let i = 0; i < 20; i++) {
      await b.mouse.wheel(0, -600);
      await b.waitForTimeout(50);
      const row = await newest.boundingBox();
      if (row && row.y > box.y + box.height + 200) break;
    }
    const row = await newest.boundingBox();
    assert.ok(row && row.y > box.y + box.height, "the newest message is out of view");

    const since = Date.now();
    for (const text of ["Count three", "Count two", "Count one"]) {
      await send(a, text);
      await idOf(a, text);
    }
    await seen("the jump button's count", b.getByRole("button", { name: "Jump to latest, 3 new messages" }), since);
    assert.equal(await b.locator(".qm-convo-jump-badge").textContent(), "3");
    assert.ok((await unreadAtService()) === 3, "the three are unread at the service while B is up");

    await b.getByRole("button", { name: "Jump to latest, 3 new messages" }).click();
    await messageRow(b, "Count one").waitFor();
    await eventually(unreadAtService, (n) => n === 0, 5_000);
    await b.getByRole("button", { name: /^Jump to latest/ }).waitFor({ state: "detached" });
  });

  it("a send that fails while the service is down keeps its text; Retry sends it exactly once", async () => {
    const text = "Sent while the service was down";
    const stored = () =>
      (
        run.dev.service.db
          .prepare("SELECT count(*) AS n FROM messages WHERE group_id = ? AND content = ?")
          .get(groupId, text) as { n: number }
      ).n;
    await devPost(run.dev, "dev/test/fail", {
      path: "/api/chat-groups/*/messages",
      method: "POST",
      status: 503,
      count: 100,
      message: "Service unavailable.",
    });
    await send(a, text);
    const failed = a.locator(".qm-row-outbox").filter({ hasText: text });
    await failed.getByRole("alert").waitFor();
    assert.equal(await failed.getByRole("alert").textContent(), "Service unavailable.");
    assert.equal(await composer(a).inputValue(), "");
    assert.equal(stored(), 0);

    await devPost(run.dev, "dev/test/reset");
    await failed.getByRole("button", { name: "Retry" }).click();
    await eventually(stored, (n) => n === 1);
    await failed.waitFor({ state: "detached" });
    await seen("the retried message", messageRow(b, text));
    await a.waitForTimeout(1_000);
    assert.equal(stored(), 1);
    assert.equal(await messageRow(a, text).count(), 1);
    assert.equal(await messageRow(b, text).count(), 1);
  });
});
