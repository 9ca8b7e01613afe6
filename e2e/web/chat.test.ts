import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { demoEmail, requestLink, signInAs, startWeb, type WebRun, waitForPath } from "./harness.ts";

// The Chat screen in the web build against the demo community: the group list, searching it,
// changing a group's notifications and opening a conversation; then how it looks.
let run: WebRun;
const shots = process.env.QM_SHOTS ?? "";

before(async () => {
  run = await startWeb();
  await run.page.setViewportSize({ width: 1280, height: 800 });
  const mail = await requestLink(run.dev, demoEmail);
  await run.page.goto(mail.link);
  await waitForPath(run.page, (p) => p === "/home");
  await run.page.locator(".qm-sidebar").waitFor();
});
after(async () => {
  await run?.close();
});

const row = (page: Page, name: string) =>
  page
    .locator(".qm-group-row")
    .filter({ has: page.locator(".qm-group-name", { hasText: new RegExp(`^${name}$`) }) });

async function rows(page: Page): Promise<{ name: string; unread: string }[]> {
  return page.locator(".qm-group-row").evaluateAll((els) =>
    els.map((el) => ({
      name: el.querySelector(".qm-group-name")?.textContent ?? "",
      unread: el.querySelector(".qm-count-badge")?.textContent ?? "",
    })),
  );
}

describe("the chat screen", () => {
  it("lists the demo groups in the service's order with their unread counts", async () => {
    const { page } = run;
    const { token } = await signInAs(run, demoEmail);
    const answer = (await (
      await fetch(`http://127.0.0.1:${run.dev.port}/api/chat-groups?page=1&per_page=15&version=2`, {
        headers: { Authorization: `Bearer ${token}`, Accept: "application/json" },
      })
    ).json()) as { data: { data: { name: string; unread_count: number }[] } };
    const served = answer.data.data.map((g) => ({
      name: g.name,
      unread: g.unread_count > 0 ? String(g.unread_count) : "",
    }));
    await page.getByRole("link", { name: /^Chat/ }).click();
    await waitForPath(page, (p) => p === "/chat");
    await page.locator(".qm-group-row").nth(11).waitFor();
    const list = await rows(page);
    assert.equal(list.length, 12);
    assert.deepEqual(list, served);
    assert.equal(list.filter((r) => r.unread !== "").length, 4);
    assert.ok(await page.getByRole("button", { name: "Mark all read" }).isVisible());
    assert.equal(
      await row(page, "Crest Pass Lounge").locator(".qm-level-mark").getAttribute("aria-label"),
      "Mentions only",
    );
    assert.equal(
      await row(page, "Recommendations").locator(".qm-level-mark").getAttribute("aria-label"),
      "Muted",
    );
  });

  it("searching shows the matching groups after a pause, and says when none match", async () => {
    const { page } = run;
    const field = page.getByRole("searchbox", { name: "Search groups" });
    await field.fill("meet");
    await page.waitForFunction(() => document.querySelectorAll(".qm-group-row").length === 1);
    assert.deepEqual(
      (await rows(page)).map((r) => r.name),
      ["London Meetups"],
    );
    await field.fill("qqqq");
    await page.getByText("No groups match").waitFor();
    assert.ok(await page.getByText("Nothing called “qqqq”.").isVisible());
    await field.press("Escape");
    await page.locator(".qm-group-row").nth(11).waitFor();
  });

  it("changing a level from the row menu shows at once, toasts and stays after a reload", async () => {
    const { page } = run;
    const general = row(page, "Tools & Tech");
    await general.hover();
    await general.getByRole("button", { name: "More actions for Tools & Tech" }).click();
    await page.getByRole("menuitemradio", { name: "Notify: Off" }).click();
    await page.getByText("Notifications off").waitFor();
    assert.equal(await general.locator(".qm-level-mark").getAttribute("aria-label"), "Muted");
    await page.reload();
    await row(page, "Tools & Tech").locator(".qm-level-mark").waitFor();
    assert.equal(
      await row(page, "Tools & Tech").locator(".qm-level-mark").getAttribute("aria-label"),
      "Muted",
    );
  });

  it("opening a group changes the route; the arrows move through the list", async () => {
    const { page } = run;
    await row(page, "General").locator("a").click();
    await waitForPath(page, (p) => p === "/chat/1");
    await page.getByRole("button", { name: "General: group info" }).waitFor();
    assert.equal(await row(page, "General").locator("a").getAttribute("aria-current"), "page");
    const ids = await page
      .locator(".qm-group-row")
      .evaluateAll((els) => els.map((el) => el.getAttribute("data-group-id")));
    const before = ids[ids.indexOf("1") - 1];
    await row(page, "General").locator("a").focus();
    await page.keyboard.press("ArrowUp");
    await waitForPath(page, (p) => p === `/chat/${before}`);
    await page.waitForTimeout(600);
    // The list keeps the focus even though the conversation opened behind it.
    assert.equal(
      await page.evaluate(() => document.activeElement?.closest("li")?.getAttribute("data-group-id")),
      before,
    );
    await page.keyboard.press("ArrowDown");
    await waitForPath(page, (p) => p === "/chat/1");
  });

  it("looks right in both themes, wide and narrow", { skip: shots === "" }, async () => {
    const { page } = run;
    mkdirSync(shots, { recursive: true });
    for (const scheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const [name, width, height] of [
        ["wide", 1280, 800],
        ["narrow", 820, 700],
      ] as const) {
        await page.setViewportSize({ width, height });
        await page.goto(run.url("/chat/1"));
        await page.getByRole("button", { name: "General: group info" }).waitFor();
        await page.waitForTimeout(800);
        await page.screenshot({ path: `${shots}/chat-${scheme}-${name}.png` });
      }
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.goto(run.url("/chat"));
      await page.locator(".qm-group-row").nth(3).waitFor();
      await row(page, "Events & Offsites").hover();
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${shots}/chat-${scheme}-none.png` });
      await page.getByRole("button", { name: "Hide group list" }).click();
      await page.screenshot({ path: `${shots}/chat-${scheme}-hidden.png` });
      await page.getByRole("button", { name: "Show groups" }).click();
    }
  });
});
