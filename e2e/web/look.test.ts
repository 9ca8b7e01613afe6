import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { demoEmail, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";
import { contrast } from "./screen.ts";

// What the shared styles look like in the real build, in both themes: sizes and colours as
// Chromium computes them, whatever order the style sheets end up in.
let run: WebRun;

before(async () => {
  run = await startWeb();
  await run.page.setViewportSize({ width: 1000, height: 700 });
});
after(async () => {
  await run?.close();
});

/** Contrast of two computed colours ("rgb(r, g, b)"), as WCAG defines it. */
const style = (page: Page, selector: string, props: string[]) =>
  page.locator(selector).first().evaluate((el, names) => {
    const s = getComputedStyle(el);
    return Object.fromEntries(names.map((n) => [n, s.getPropertyValue(n)]));
  }, props);

for (const scheme of ["light", "dark"] as const) {
  describe(`${scheme} theme`, () => {
    before(async () => {
      await run.page.emulateMedia({ colorScheme: scheme });
    });

    it("the sign-in card is at most 400 px wide; a focused field has one ring", async () => {
      const { page } = run;
      await run.context.clearCookies();
      await page.goto(run.url("/login"));
      await page.evaluate(() => localStorage.clear());
      await page.goto(run.url("/login"));
      const card = await page.locator(".qm-signin-card").boundingBox();
      assert.ok(card && card.width <= 400, `card ${card?.width} px`);

      const field = page.getByLabel("Email address");
      await field.focus();
      const ring = await style(page, ".qm-signin-card input", [
        "outline-style",
        "outline-width",
        "outline-offset",
        "box-shadow",
        "outline-color",
        "background-color",
      ]);
      assert.equal(ring["outline-style"], "solid");
      assert.equal(ring["outline-width"], "2px");
      // Drawn over the border, not around it with a gap.
      assert.equal(ring["outline-offset"], "-1px");
      assert.equal(ring["box-shadow"], "none");
      assert.ok(contrast(ring["outline-color"], ring["background-color"]) >= 3, JSON.stringify(ring));
    });

    it("selected and current items stand out 3:1; avatar initials are not underlined", async () => {
      const { page } = run;
      if (!(await page.locator(".qm-sidebar").count())) {
        const mail = await requestLink(run.dev, demoEmail);
        await page.goto(mail.link);
        await waitForPath(page, (p) => p === "/home" || p === "/welcome");
      }
      await page.locator(".qm-sidebar-item-active").waitFor();
      const sidebar = await style(page, ".qm-sidebar", ["background-color"]);
      const active = await style(page, ".qm-sidebar-item-active", ["background-color"]);
      const sidebarRatio = contrast(active["background-color"], sidebar["background-color"]);
      assert.ok(sidebarRatio >= 3, `sidebar item ${sidebarRatio.toFixed(2)}:1`);

      const avatarLink = await style(page, "a:has(> .qm-avatar)", ["text-decoration-line"]);
      assert.equal(avatarLink["text-decoration-line"], "none");

      await page.keyboard.press("Control+k");
      await page.locator(".qm-palette-row-selected").waitFor();
      const dialog = await style(page, ".qm-dialog", ["background-color"]);
      const row = await style(page, ".qm-palette-row-selected", ["background-color", "color"]);
      const rowRatio = contrast(row["background-color"], dialog["background-color"]);
      assert.ok(rowRatio >= 3, `palette row ${rowRatio.toFixed(2)}:1`);
      assert.ok(contrast(row.color, row["background-color"]) >= 4.5, JSON.stringify(row));
      await page.keyboard.press("Escape");
    });
  });
}
