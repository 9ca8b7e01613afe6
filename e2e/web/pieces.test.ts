import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { signInDemo, startWeb, type WebRun } from "./harness.ts";
import { contrast, settle } from "./screen.ts";

// The mention picker beside a real caret and keyboard, and the profile card's placement and
// focus, in Chromium; screenshots of both in each theme go to $QM_SHOTS when it is set.
let run: WebRun;
let groupId = 0;
const shots = process.env.QM_SHOTS;
const viewport = { width: 1000, height: 700 };

type Hooks = {
  sessionStore: { token(): string | null };
  pieces: {
    mountMentionTestbed(groupId: number, placement?: "above" | "below"): () => void;
    mountProfileTestbed(members: unknown[]): () => void;
  };
};

before(async () => {
  if (shots) mkdirSync(shots, { recursive: true });
  run = await startWeb();
  await run.page.setViewportSize(viewport);
  const listed = await signInDemo(run);
  groupId = listed[0]?.id ?? 0;
  assert.ok(groupId > 0, "the demo member has a group");
});
after(async () => {
  await run?.close();
});

async function mount(page: Page, what: "mention" | "profile", arg: unknown): Promise<void> {
  await page.evaluate(
    ([w, a]) => {
      const hooks = (globalThis as unknown as { __quillmereTest: Hooks }).__quillmereTest;
      const g = globalThis as unknown as { __unmountPiece?: () => void };
      g.__unmountPiece?.();
      g.__unmountPiece =
        w === "mention"
          ? hooks.pieces.mountMentionTestbed(a as number, "above")
          : hooks.pieces.mountProfileTestbed(a as unknown[]);
    },
    [what, arg] as const,
  );
}

const members = [
  {
    id: 1,
    name: "Ann Lee",
    job_title: "Office Manager",
    company: "Acme",
    location: "Leeds",
    bio: "Runs the office.\n\nLikes long walks.",
    is_partner: true,
    has_crest_pass: true,
  },
  { id: 2, name: "Ben Okafor", has_crest_pass: false },
  { id: 3, name: "Cleo Park", job_title: "Assistant", has_crest_pass: false },
  { id: 4, name: null, company: "Globex", has_crest_pass: false },
];

for (const scheme of ["light", "dark"] as const) {
  describe(`${scheme} theme`, () => {
    before(async () => {
      await run.page.emulateMedia({ colorScheme: scheme });
    });

    it("the picker opens above the field at its left edge, follows the keys and inserts the name", async () => {
      const { page } = run;
      await mount(page, "mention", groupId);
      const field = page.getByRole("textbox", { name: "Message" });
      await field.click();
      await page.keyboard.type("Hello @");
      const list = page.getByRole("listbox", { name: "People to mention" });
      await list.waitFor();
      const rows = page.getByRole("option");
      await page.waitForFunction(() => document.querySelectorAll('[role="option"]').length > 1);
      const count = await rows.count();
      assert.ok(count > 1 && count <= 8, `${count} rows`);

      const picker = await page.locator(".qm-mention-picker").boundingBox();
      const box = await field.boundingBox();
      assert.ok(picker && box);
      assert.equal(Math.round(picker.width), 288);
      assert.ok(Math.abs(picker.x - box.x) < 1, `picker at ${picker.x}, field at ${box.x}`);
      assert.ok(picker.y + picker.height <= box.y, "above the field");
      assert.ok(picker.y >= 0, "inside the window");

      await page.keyboard.press("ArrowDown");
      const selected = page.locator('[role="option"][aria-selected="true"]');
      const chosen = (await selected.locator(".qm-member-name-text").textContent()) ?? "";
      assert.equal(await field.getAttribute("aria-activedescendant"), await selected.getAttribute("id"));
      const colours = await selected.evaluate((el) => {
        const s = getComputedStyle(el);
        const panel = getComputedStyle(el.closest(".qm-mention-picker") as Element);
        return { fill: s.backgroundColor, text: s.color, panel: panel.backgroundColor };
      });
      assert.ok(contrast(colours.fill, colours.panel) >= 3, JSON.stringify(colours));
      assert.ok(contrast(colours.text, colours.fill) >= 4.5, JSON.stringify(colours));
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/mention-${scheme}.png` });

      await page.keyboard.press("Enter");
      assert.equal(await field.inputValue(), `Hello @${chosen} `);
      assert.equal(await list.count(), 0);
      await page.keyboard.type("x");
      assert.equal(await field.inputValue(), `Hello @${chosen} x`);
    });

    it("the card opens by each avatar inside the window, and Escape gives the focus back", async () => {
      const { page } = run;
      await mount(page, "profile", members);
      const margin = 8;
      for (const corner of ["top-left", "bottom-left", "top-right", "bottom-right"]) {
        const opener = page.locator(`[data-corner="${corner}"]`);
        await opener.click();
        const card = page.getByRole("dialog");
        await card.waitFor();
        await settle(page);
        const c = await card.boundingBox();
        const o = await opener.boundingBox();
        assert.ok(c && o);
        assert.equal(Math.round(c.width), 300);
        assert.ok(c.x >= margin - 0.5 && c.x + c.width <= viewport.width - margin + 0.5, `${corner}: x ${c.x}`);
        if (corner.startsWith("top")) assert.ok(Math.abs(c.y - (o.y + o.height + 6)) < 1, `${corner}: below`);
        else assert.ok(Math.abs(c.y + c.height - (o.y - 6)) < 1, `${corner}: above`);
        assert.ok(await card.evaluate((el) => el === document.activeElement));
        if (shots && corner === "top-left") await page.screenshot({ path: `${shots}/profile-${scheme}.png` });
        await page.keyboard.press("Escape");
        assert.equal(await card.count(), 0);
        assert.ok(await opener.evaluate((el) => el === document.activeElement), `${corner}: focus back`);
      }

      // Keyboard: the name opens the card with Enter, a second opener replaces it.
      await page.locator('[data-corner="middle"]').focus();
      await page.keyboard.press("Enter");
      await page.getByRole("dialog", { name: "Ann Lee's profile" }).waitFor();
      await page.locator('[data-corner="bottom-right"]').click();
      await page.getByRole("dialog", { name: "Member's profile" }).waitFor();
      assert.equal(await page.getByRole("dialog").count(), 1);
      await page.mouse.click(500, 600);
      assert.equal(await page.getByRole("dialog").count(), 0);
    });
  });
}
