import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { signInDemo, startWeb, type WebRun } from "./harness.ts";
import { contrast, settle } from "./screen.ts";

// A seeded conversation's message rows, with one row of every kind after it, in Chromium: sizes
// held before pictures load, contrast of bubbles in both themes, the actions on keyboard focus,
// the menu and the reaction picker. Screenshots go to $QM_SHOTS when it is set.
let run: WebRun;
let groupId = 0;
const shots = process.env.QM_SHOTS;

type Hooks = {
  sessionStore: { token(): string | null };
  pieces: { mountRowsTestbed(groupId: number): () => void };
};

before(async () => {
  if (shots) mkdirSync(shots, { recursive: true });
  run = await startWeb();
  await run.page.setViewportSize({ width: 1000, height: 760 });
  const listed = await signInDemo(run);
  groupId = listed[0]?.id ?? 0;
  assert.ok(groupId > 0, "the demo member has a group");
  await run.page.evaluate((id) => {
    const g = globalThis as unknown as { __quillmereTest: Hooks; __unmountRows?: () => void };
    g.__unmountRows = g.__quillmereTest.pieces.mountRowsTestbed(id);
  }, groupId);
  await run.page.waitForFunction(() => document.querySelectorAll(".qm-rows-testbed .qm-row").length > 40);
});
after(async () => {
  await run?.close();
});

/** The colour a bubble's text is drawn on: its own fill laid over the page's. */
async function textAndFill(page: Page, selector: string): Promise<[string, string]> {
  const [color, fill, under] = await page.locator(selector).first().evaluate((el) => [
    getComputedStyle(el).color,
    getComputedStyle(el).backgroundColor,
    getComputedStyle(document.querySelector(".qm-testbed") as Element).backgroundColor,
  ]);
  // color-mix() computes to color(srgb r g b / a) with channels 0..1.
  const parse = (c: string) => {
    const n = (c.match(/[\d.]+/g) ?? []).map(Number);
    return c.startsWith("color(srgb") ? [...n.slice(0, 3).map((x) => x * 255), ...n.slice(3)] : n;
  };
  const [r, g, b, a = 1] = parse(fill);
  const [pr, pg, pb] = parse(under);
  const mix = (x: number, y: number) => Math.round(x * a + y * (1 - a));
  return [color, `rgb(${mix(r, pr)}, ${mix(g, pg)}, ${mix(b, pb)})`];
}

for (const scheme of ["light", "dark"] as const) {
  describe(`rows, ${scheme} theme`, () => {
    before(async () => {
      await run.page.emulateMedia({ colorScheme: scheme });
      await settle(run.page);
    });

    it("bubbles' text reads at 4.5:1 on their fill, outbox rows included", async () => {
      for (const bubble of [".qm-bubble-mine", ".qm-bubble-theirs", ".qm-bubble-partner", ".qm-bubble-outbox"]) {
        const [text, fill] = await textAndFill(run.page, bubble);
        const ratio = contrast(text, fill);
        assert.ok(ratio >= 4.5, `${bubble}: ${text} on ${fill} is ${ratio.toFixed(2)}:1`);
      }
    });

    it("pictures hold their stated size, and the rows above the end do not move while they load", async () => {
      const { page } = run;
      const wide = await page.locator('.qm-rows-testbed [aria-label="Open image"]').evaluateAll((els) =>
        els.map((e) => `${e.getBoundingClientRect().width}×${e.getBoundingClientRect().height}`),
      );
      assert.ok(wide.includes("320×80"), wide.join(" "));
      assert.ok(wide.includes("120×320"), wide.join(" "));
      const tops = () =>
        page.evaluate(() =>
          [...document.querySelectorAll(".qm-rows-testbed .qm-row")].slice(0, 60).map((r) => Math.round((r as HTMLElement).offsetTop)),
        );
      const before = await tops();
      await page.evaluate(() =>
        Promise.all(
          [...document.querySelectorAll<HTMLImageElement>(".qm-rows-testbed .qm-media img")].map((img) => {
            img.loading = "eager";
            return img.decode().catch(() => {});
          }),
        ),
      );
      await settle(page);
      assert.deepEqual(await tops(), before);
    });

    it("a focused row shows its actions; the menu and the picker open from them", async () => {
      const { page } = run;
      await page.evaluate(() => {
        const s = document.querySelector(".qm-rows-testbed") as HTMLElement;
        s.scrollTop = s.scrollHeight;
      });
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/rows-end-${scheme}.png` });
      const own = page.locator(".qm-rows-testbed .qm-row-mine:not(.qm-row-outbox)").last();
      const actions = own.getByRole("button", { name: "Message actions" });
      // The keyboard's way: the row is a tab stop, and its focus draws the toolbar.
      await own.focus();
      await actions.focus();
      if (shots) await page.screenshot({ path: `${shots}/rows-focus-${scheme}.png` });
      const opacity = await own.locator(".qm-row-actions").evaluate((el) => getComputedStyle(el).opacity);
      assert.equal(opacity, "1");
      await actions.press("Enter");
      const menu = page.getByRole("menu", { name: "Message actions" });
      await menu.waitFor();
      const items = await menu.getByRole("menuitem").allTextContents();
      assert.ok(items.includes("Delete…"), items.join(", "));
      if (shots) await page.screenshot({ path: `${shots}/rows-menu-${scheme}.png` });
      await page.keyboard.press("Escape");
      const reacted = page.locator(".qm-rows-testbed .qm-row-theirs").filter({ has: page.locator(".qm-chips") }).last();
      const react = reacted.getByRole("button", { name: "React", exact: true });
      await reacted.focus();
      await react.focus();
      await react.press("Enter");
      const picker = page.getByRole("dialog", { name: "React to message" });
      await picker.waitFor();
      const [p, a] = await Promise.all([picker.boundingBox(), react.boundingBox()]);
      assert.ok(p && a && p.y + p.height <= a.y - 5, "the picker sits above its button");
      await picker.getByRole("button", { name: "More reactions" }).click();
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/rows-picker-${scheme}.png` });
      await page.keyboard.press("Escape");
      await page.evaluate(() => {
        const s = document.querySelector(".qm-rows-testbed") as HTMLElement;
        s.scrollTop = s.scrollHeight - 1700;
      });
      await settle(page);
      if (shots) await page.screenshot({ path: `${shots}/rows-middle-${scheme}.png` });
    });

    it("a ring drawn around a bubble (a mention, a failed send) is not clipped by its row", async () => {
      const clipped = await run.page.evaluate(() =>
        [...document.querySelectorAll<HTMLElement>(".qm-rows-testbed .qm-bubble")]
          .filter((b) => getComputedStyle(b).boxShadow !== "none")
          .map((b) => b.closest(".qm-row") as HTMLElement)
          .filter((row) => {
            const style = getComputedStyle(row);
            // Both contain the row's paint, cutting whatever lies outside its box.
            return style.contentVisibility !== "visible" || /paint|strict|content/.test(style.contain);
          })
          .map((row) => row.id || row.className),
      );
      assert.deepEqual(clipped, []);
    });
  });
}
