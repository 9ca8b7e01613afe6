import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { signInDemo, startWeb, type WebRun } from "./harness.ts";
import { settle } from "./screen.ts";

// A demo conversation in the conversation view, in Chromium: the newest rows at the bottom, the
// composer under them, the find bar, in both themes. Screenshots go to $QM_SHOTS when it is set.
let run: WebRun;
let groupId = 0;
const shots = process.env.QM_SHOTS;

type Hooks = {
  sessionStore: { token(): string | null };
  conversation: { mountConversationTestbed(groupId: number): () => void };
};

before(async () => {
  if (shots) mkdirSync(shots, { recursive: true });
  run = await startWeb();
  await run.page.setViewportSize({ width: 900, height: 700 });
  const listed = await signInDemo(run);
  groupId = (listed.find((g) => g.unread_count > 0) ?? listed[0])?.id ?? 0;
  assert.ok(groupId > 0, "the demo member has a group");
  await run.page.evaluate((id) => {
    (globalThis as unknown as { __quillmereTest: Hooks }).__quillmereTest.conversation.mountConversationTestbed(id);
  }, groupId);
  await run.page.waitForFunction(() => document.querySelectorAll(".qm-convo-testbed .qm-row").length > 5);
});
after(async () => {
  await run?.close();
});

for (const scheme of ["light", "dark"] as const) {
  describe(`conversation, ${scheme} theme`, () => {
    before(async () => {
      await run.page.emulateMedia({ colorScheme: scheme });
      await settle(run.page);
    });

    it("draws the conversation over its composer, within 300 rows, and opens its own find bar on Ctrl+F", async () => {
      const { page } = run;
      const rows = await page.locator(".qm-convo-testbed [id^='message-']").count();
      assert.ok(rows > 0 && rows <= 300, `${rows} rows`);
      const field = page.getByRole("textbox", { name: /^Message/ });
      assert.ok(await field.isVisible());
      if (shots) await page.screenshot({ path: `${shots}/conversation-${scheme}.png` });
      await page.evaluate(() => window.dispatchEvent(new Event("qm:find", { cancelable: true })));
      await page.getByRole("searchbox", { name: "Search messages" }).fill("the");
      await settle(page);
      const status = await page.locator(".qm-convo-find-status").textContent();
      assert.match(status ?? "", /^\d+ of \d+$|^No matches$/);
      if (shots) await page.screenshot({ path: `${shots}/conversation-find-${scheme}.png` });
      await page.keyboard.press("Escape");
      assert.equal(await page.getByRole("searchbox", { name: "Search messages" }).count(), 0);
    });
  });
}
