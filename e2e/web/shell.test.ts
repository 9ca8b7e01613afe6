import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { demoEmail, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";

// The shell around every page in the web build: the find bar, the command palette and the
// notifications popover, as a member uses them with keyboard and pointer.
let run: WebRun;

before(async () => {
  run = await startWeb();
  await run.page.setViewportSize({ width: 1100, height: 720 });
  const mail = await requestLink(run.dev, demoEmail);
  await run.page.goto(mail.link);
  await waitForPath(run.page, (p) => p === "/home");
  await run.page.locator(".qm-sidebar").waitFor();
});
after(async () => {
  await run?.close();
});

/** The find bar's note as drawn (generated content, so page searches never read it). */
function findNote(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const note = document.querySelector(".qm-find-note");
    if (!note) return null;
    const content = getComputedStyle(note, "::before").content;
    return content === "none" || content === "normal" ? "" : JSON.parse(content);
  });
}

describe("find in page", () => {
  async function searchFor(page: Page, text: string) {
    const field = page.getByRole("textbox", { name: "Find in page" });
    await field.fill(text);
    await field.press("Enter");
    return field;
  }

  it("says No matches for a text that is nowhere but in the field, and finds the page's own", async () => {
    const { page } = run;
    await page.keyboard.press("Control+f");
    const field = page.getByRole("textbox", { name: "Find in page" });
    await field.waitFor();

    await searchFor(page, "qwxzv");
    assert.equal(await findNote(page), "No matches");
    assert.equal(await field.getAttribute("aria-invalid"), "true");
    assert.equal(await page.getByRole("status").getAttribute("aria-label"), "No matches");
    // Pressing Enter again keeps saying so: the note itself is not found either.
    await searchFor(page, "No matches");
    assert.equal(await findNote(page), "No matches");

    // A word on the page: found and selected, the field keeps the focus and its text.
    await searchFor(page, "partners");
    assert.equal(await findNote(page), "");
    assert.equal(await field.getAttribute("aria-invalid"), null);
    const found = await page.evaluate(() => ({
      selected: String(document.getSelection()?.getRangeAt(0)).toLowerCase(),
      inBar: Boolean(document.getSelection()?.anchorNode?.parentElement?.closest(".qm-find-bar")),
      focused: document.activeElement?.getAttribute("aria-label"),
    }));
    assert.deepEqual(found, { selected: "partners", inBar: false, focused: "Find in page" });
    assert.equal(await field.inputValue(), "partners");

    // Typing goes on where it left off, though the match holds the page's selection.
    await page.keyboard.type("hip");
    assert.equal(await field.inputValue(), "partnership");
    await field.press("Enter");
    assert.equal(await findNote(page), "No matches");

    await field.press("Escape");
    await field.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => String(document.getSelection())), "");
  });
});

describe("the command palette", () => {
  it("stays 12 % from the top while its results change, and lists partners from the directory", async () => {
    const { page } = run;
    await page.keyboard.press("Control+k");
    const field = page.getByRole("combobox", { name: "Jump to" });
    await field.waitFor();
    const dialog = page.getByRole("dialog", { name: "Jump to" });
    const top = async () => (await dialog.boundingBox())?.y ?? Number.NaN;
    const heights = new Set<number>();
    const first = await top();
    assert.ok(Math.abs(first - 720 * 0.12) <= 1, `palette top ${first}`);

    for (const text of ["a", "aurora", "aurora h", "nowhere at all", ""]) {
      await field.fill(text);
      // Partners load in the background; rows may still change while this runs.
      await page.waitForTimeout(150);
      heights.add(Math.round((await dialog.boundingBox())?.height ?? 0));
      assert.equal(await top(), first, `moved for ${JSON.stringify(text)}`);
    }
    assert.ok(heights.size > 1, "the results changed the palette's height");

    await field.fill("aurora");
    const partners = page.getByRole("group", { name: "Partners" }).getByRole("option");
    await partners.first().waitFor();
    assert.deepEqual(await partners.allInnerTexts(), [
      "Aurora Chauffeurs Co\nDublin",
      "Aurora Hotel\nLondon",
      "Aurora Hotel Partners\nLondon",
    ]);
    // Each with its logo from storage, drawn in full.
    const logos = partners.locator("img.qm-palette-icon-logo");
    assert.equal(await logos.count(), 3);
    await page.waitForFunction(() =>
      [...document.querySelectorAll<HTMLImageElement>("img.qm-palette-icon-logo")].every((i) => i.complete && i.naturalWidth > 0),
    );
    await field.fill("nowhere at all");
    await page.getByText("Nothing matches “nowhere at all”.").waitFor();

    await field.fill("aurora hotel");
    await field.press("Enter");
    await waitForPath(page, (p) => p.startsWith("/partners?id="));
    await dialog.waitFor({ state: "detached" });
  });
});

describe("the sidebar", () => {
  it("puts each count beside its icon, inside the sidebar", async () => {
    const boxes = await run.page.evaluate(() => {
      const sidebar = document.querySelector(".qm-sidebar")?.getBoundingClientRect();
      return [...document.querySelectorAll(".qm-sidebar-item")].flatMap((item) => {
        const badge = item.querySelector(".qm-count-badge")?.getBoundingClientRect();
        const icon = item.querySelector("svg path")?.getBoundingClientRect();
        if (!badge || !icon || !sidebar) return [];
        return [
          {
            item: item.getAttribute("aria-label"),
            overlap: badge.left < icon.right && badge.bottom > icon.top,
            inside: badge.right <= sidebar.right - 1,
          },
        ];
      });
    });
    // The demo member has unread messages and notifications.
    assert.deepEqual(
      boxes.map((b) => b.item),
      ["Chat (Ctrl+2)", "Notifications"],
    );
    for (const box of boxes) assert.deepEqual(box, { ...box, overlap: false, inside: true });
  });
});

describe("the notifications popover", () => {
  it("closes on Esc, on a click outside it, and on the bell", async () => {
    const { page } = run;
    const bell = page.getByRole("button", { name: "Notifications" });
    const popover = page.getByRole("dialog", { name: "Notifications" });

    await bell.click();
    await popover.waitFor();
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Notifications");

    await bell.click();
    await popover.waitFor();
    // A click inside keeps it.
    await popover.click({ position: { x: 4, y: 4 } });
    assert.equal(await popover.count(), 1);
    await page.mouse.click(700, 400);
    await popover.waitFor({ state: "detached" });

    await bell.click();
    await popover.waitFor();
    await bell.click();
    await popover.waitFor({ state: "detached" });
  });
});
