import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { demoEmail, eventually, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";
import { contrast, settle } from "./screen.ts";

// The composer in Chromium against the devservice: a mention picked with the keys reaches the
// service as its token, a draft outlives a reload, and the field grows upwards without moving the
// row. Screenshots of both layouts in each theme go to $QM_SHOTS when it is set.
let run: WebRun;
let groupId = 0;
let annId = 0;
const shots = process.env.QM_SHOTS;
const viewport = { width: 900, height: 600 };

type Hooks = {
  pieces: {
    mountComposerTestbed(groupId: number, options?: { variant?: "chat" | "comment"; start?: string }): () => void;
  };
};

async function signIn(): Promise<void> {
  const mail = await requestLink(run.dev, demoEmail);
  await run.page.goto(mail.link);
  await waitForPath(run.page, (p) => p === "/home" || p === "/welcome");
  await run.page.waitForFunction(() => "__quillmereTest" in globalThis);
}

before(async () => {
  if (shots) mkdirSync(shots, { recursive: true });
  run = await startWeb();
  await run.page.setViewportSize(viewport);
  await signIn();
  const db = run.dev.service.db;
  const me = db.prepare("SELECT id FROM users WHERE email = ?").get(demoEmail) as { id: number };
  groupId = (db.prepare("SELECT group_id AS id FROM group_members WHERE user_id = ? ORDER BY group_id").get(me.id) as {
    id: number;
  }).id;
  const now = new Date().toISOString();
  annId = Number(
    db
      .prepare(
        "INSERT INTO users (email, name, accept_terms_and_privacy, created_at, updated_at) VALUES (?, ?, 1, ?, ?)",
      )
      .run("ann.lee@example.test", "Ann Lee", now, now).lastInsertRowid,
  );
  db.prepare("INSERT INTO group_members (group_id, user_id) VALUES (?, ?)").run(groupId, annId);
});
after(async () => {
  await run?.close();
});

async function mount(page: Page, options: { variant?: "chat" | "comment"; start?: string } = {}): Promise<void> {
  await page.evaluate(
    ([g, o]) => {
      const hooks = (globalThis as unknown as { __quillmereTest: Hooks }).__quillmereTest;
      const w = globalThis as unknown as { __unmountPiece?: () => void };
      w.__unmountPiece?.();
      w.__unmountPiece = hooks.pieces.mountComposerTestbed(g, o);
    },
    [groupId, options] as const,
  );
}

describe("sending and drafts", () => {
  it("a member picked with the keys after '@An' is stored by the service as a token", async () => {
    const { page } = run;
    await mount(page);
    const field = page.getByRole("textbox", { name: "Message Testbed" });
    await field.click();
    await page.keyboard.type("@An");
    await page.getByRole("listbox", { name: "People to mention" }).waitFor();
    for (let i = 0; i < 8; i++) {
      await page.waitForFunction(() => document.querySelector('[role="option"][aria-selected="true"]') !== null);
      const active = await page.locator('[role="option"][aria-selected="true"] .qm-member-name-text').textContent();
      if (active === "Ann Lee") break;
      await page.keyboard.press("ArrowDown");
    }
    await page.keyboard.press("Enter");
    assert.equal(await field.inputValue(), "@Ann Lee ");
    await page.keyboard.press("Enter");
    const token = `@[${annId}:Ann Lee]`;
    const stored = await eventually(
      () =>
        run.dev.service.db
          .prepare("SELECT content FROM messages WHERE group_id = ? ORDER BY id DESC LIMIT 1")
          .get(groupId) as { content: string | null } | undefined,
      (row) => row?.content === token,
    );
    assert.equal(stored?.content, token);
    assert.equal(await field.inputValue(), "");
  });

  it("a draft outlives a reload", async () => {
    const { page } = run;
    await mount(page);
    const field = page.getByRole("textbox", { name: "Message Testbed" });
    await field.fill("half a thought");
    await page.reload();
    await page.waitForFunction(() => "__quillmereTest" in globalThis);
    await mount(page);
    assert.equal(await page.getByRole("textbox", { name: "Message Testbed" }).inputValue(), "half a thought");
    await page.getByRole("textbox", { name: "Message Testbed" }).fill("");
  });
});

for (const scheme of ["light", "dark"] as const) {
  describe(`${scheme} theme`, () => {
    before(async () => {
      await run.page.emulateMedia({ colorScheme: scheme });
    });

    it("the field grows upwards a line at a time up to 126 px, the row's foot staying put", async () => {
      const { page } = run;
      await mount(page);
      const field = page.getByRole("textbox", { name: "Message Testbed" });
      await field.click();
      const row = page.locator(".qm-composer-row");
      const foot = async () => {
        const b = await row.boundingBox();
        assert.ok(b);
        return Math.round(b.y + b.height);
      };
      const bottom = await foot();
      const heights: number[] = [];
      for (let i = 0; i < 8; i++) {
        if (i > 0) await page.keyboard.press("Shift+Enter");
        await page.keyboard.type(`line ${i + 1}`);
        heights.push(Math.round((await field.boundingBox())?.height ?? 0));
        assert.equal(await foot(), bottom, "the row's foot stays where it was");
      }
      assert.ok(heights[0] && heights[0] >= 36 && heights[0] <= 40, `one line: ${heights[0]}`);
      for (let i = 1; i < heights.length; i++) assert.ok((heights[i] ?? 0) >= (heights[i - 1] ?? 0), heights.join());
      assert.equal(heights.at(-1), 126);
      assert.equal(await field.evaluate((el) => getComputedStyle(el).overflowY), "auto");

      // One ring on the box while the field has the focus; the send arrow readable on gold.
      const look = await page.evaluate(() => {
        const box = getComputedStyle(document.querySelector(".qm-composer-box") as Element);
        const input = getComputedStyle(document.querySelector(".qm-composer-input") as Element);
        const send = getComputedStyle(document.querySelector(".qm-composer-send") as Element);
        return {
          ring: box.boxShadow,
          border: box.borderTopColor,
          inputOutline: input.outlineStyle,
          sendFill: send.backgroundColor,
          sendText: send.color,
          page: getComputedStyle(document.querySelector(".qm-testbed") as Element).backgroundColor,
          boxFill: box.backgroundColor,
          text: input.color,
        };
      });
      assert.notEqual(look.ring, "none");
      assert.equal(look.inputOutline, "none");
      assert.ok(contrast(look.border, look.boxFill) >= 3, JSON.stringify(look));
      assert.ok(contrast(look.sendText, look.sendFill) >= 4.5, JSON.stringify(look));
      assert.ok(contrast(look.text, look.boxFill) >= 7, JSON.stringify(look));
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/composer-grown-${scheme}.png` });
      await field.fill("");
    });

    it("the picker opens above the composer at the field's left edge", async () => {
      const { page } = run;
      await mount(page, { start: "reply" });
      const field = page.getByRole("textbox", { name: "Message Testbed" });
      await field.click();
      await page.keyboard.type("Thanks @");
      await page.getByRole("listbox", { name: "People to mention" }).waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[role="option"]').length > 0);
      const picker = await page.locator(".qm-mention-picker").boundingBox();
      const box = await page.locator(".qm-composer-box").boundingBox();
      const banner = await page.locator(".qm-composer-banner").boundingBox();
      assert.ok(picker && box && banner);
      assert.ok(Math.abs(picker.x - box.x) < 1, `picker at ${picker.x}, field at ${box.x}`);
      assert.ok(picker.y + picker.height <= banner.y, "above the reply strip");
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/composer-reply-picker-${scheme}.png` });
      await page.keyboard.press("Escape");
      await field.fill("");
    });

    it("edit and comment layouts", async () => {
      const { page } = run;
      await mount(page, { start: "edit" });
      const edit = page.getByRole("textbox", { name: "Edit message" });
      await edit.waitFor();
      assert.ok(await edit.evaluate((el) => el === document.activeElement));
      await page.getByRole("button", { name: "Save edit" }).waitFor();
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/composer-edit-${scheme}.png` });
      await page.keyboard.press("Escape");
      await page.getByRole("textbox", { name: "Message Testbed" }).waitFor();
      // Nothing to send: the arrow is grey and cannot be pressed.
      assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/composer-empty-${scheme}.png` });

      await mount(page, { variant: "comment" });
      const comment = page.getByRole("textbox", { name: "Write a comment…" });
      await comment.click();
      await page.keyboard.type("Nice post");
      const send = page.getByRole("button", { name: "Reply" });
      assert.equal(await send.isEnabled(), true);
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/composer-comment-${scheme}.png` });
    });
  });
}
