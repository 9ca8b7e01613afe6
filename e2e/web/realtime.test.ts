import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { demoEmail, devPost, eventually, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";

let run: WebRun;

before(async () => {
  run = await startWeb();
});
after(async () => {
  await run?.close();
});

interface Hooks {
  __quillmereTest: {
    realtime: {
      state(): string | null;
      onGroupEvent(handler: (e: { name: string; groupId: number; payload: unknown }) => void): () => void;
    };
  };
}

function groupsOf(email: string): number[] {
  const rows = run.dev.service.db
    .prepare("SELECT gm.group_id AS id FROM group_members gm JOIN users u ON u.id = gm.user_id WHERE u.email = ? ORDER BY gm.group_id")
    .all(email) as { id: number }[];
  return rows.map((r) => r.id);
}

function subscribed(ids: number[]): number[] {
  return ids.map((id) => run.dev.service.realtime.subscriberCount(`App.Models.Group.${id}`));
}

async function signInByLink(page: Page, email: string) {
  const mail = await requestLink(run.dev, email);
  await page.goto(mail.link);
  await waitForPath(page, (p) => p === "/home" || p === "/welcome");
}

const socketState = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as Hooks).__quillmereTest.realtime.state());

/** Every API path the page asks for from now on. */
function recordRequests(page: Page): string[] {
  const seen: string[] = [];
  page.on("request", (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith("/api/") && r.method() === "GET") seen.push(url.pathname);
  });
  return seen;
}

/** Samples the banner until the time is up; answers every text it showed. */
async function bannerTexts(page: Page, ms: number): Promise<string[]> {
  const texts = new Set<string>();
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const t = await page.locator(".qm-connection-banner").allInnerTexts();
    for (const x of t) texts.add(x);
    await page.waitForTimeout(100);
  }
  return [...texts];
}

describe("realtime connection in the browser", () => {
  it("one socket, subscribed to each of the member's groups", async () => {
    const { page } = run;
    await page.goto(run.url("/login"));
    await signInByLink(page, demoEmail);
    const groups = groupsOf(demoEmail);
    assert.ok(groups.length > 1, "the demo member is in several groups");
    await eventually(() => subscribed(groups), (counts) => counts.every((n) => n === 1));
    assert.equal(run.dev.service.realtime.connectionCount(), 1);
    assert.equal(await socketState(page), "connected");
  });

  it("a socket blip of under 3 s shows no banner and refetches when it returns", async () => {
    const { page } = run;
    const requests = recordRequests(page);
    await devPost(run.dev, "dev/test/sockets/drop");
    const texts = await bannerTexts(page, 4_500);
    assert.deepEqual(texts, []);
    assert.equal(await socketState(page), "connected");
    assert.ok(requests.includes("/api/users"), "the current member is refetched");
    assert.ok(requests.includes("/api/chat-groups"), "the group list is refetched");
    await eventually(() => subscribed(groupsOf(demoEmail)), (counts) => counts.every((n) => n === 1));
  });

  it("a longer outage shows the banner until the socket is back, then refetches everything", async () => {
    const { page } = run;
    await devPost(run.dev, "dev/test/sockets/refuse", { refuse: true });
    await devPost(run.dev, "dev/test/sockets/drop");
    const texts = await bannerTexts(page, 3_000);
    assert.deepEqual(texts, [], "nothing for the first seconds");
    await page.getByText(/Reconnecting…|Chat isn't connected/).waitFor({ timeout: 10_000 });

    const requests = recordRequests(page);
    await devPost(run.dev, "dev/test/sockets/refuse", { refuse: false });
    await page.locator(".qm-connection-banner").waitFor({ state: "detached", timeout: 15_000 });
    assert.equal(await socketState(page), "connected");
    await eventually(
      () => requests,
      (r) => r.includes("/api/users") && r.includes("/api/chat-groups"),
    );
    assert.equal(run.dev.service.realtime.connectionCount(), 1);
  });

  it("after 10 s of refused connecting the banner says chat isn't connected", async () => {
    const { page } = run;
    await devPost(run.dev, "dev/test/sockets/refuse", { refuse: true });
    await devPost(run.dev, "dev/test/sockets/drop");
    await page.getByText("Chat isn't connected").waitFor({ timeout: 20_000 });
    await page.getByText("The rest of the app works, but new messages won't arrive until chat reconnects.").waitFor();
    await devPost(run.dev, "dev/test/sockets/refuse", { refuse: false });
    // "Try now" connects at once instead of waiting out the attempt's allowance.
    await page.getByRole("button", { name: "Try now" }).click();
    await page.locator(".qm-connection-banner").waitFor({ state: "detached", timeout: 10_000 });
  });

  it("an event on a group channel reaches the handler once; a malformed one is ignored", async () => {
    const { page } = run;
    const [groupId] = groupsOf(demoEmail);
    await page.evaluate(() => {
      const w = globalThis as unknown as Hooks & { seen: unknown[] };
      w.seen = [];
      w.__quillmereTest.realtime.onGroupEvent((e) => w.seen.push(e));
    });
    await devPost(run.dev, "dev/test/broadcast", { group_id: groupId, event: "message-created", data: { id: "x" } });
    await devPost(run.dev, "dev/test/broadcast", {
      group_id: groupId,
      event: "message-created",
      data: { message: { id: 987654, chat_group_id: groupId, body: "hello" } },
    });
    await devPost(run.dev, "dev/test/broadcast", { group_id: groupId, event: "typing", data: { user: { id: 2, name: "Bo" } } });
    await page.waitForFunction(() => (globalThis as unknown as { seen: unknown[] }).seen.length >= 2);
    await page.waitForTimeout(500);
    const seen = (await page.evaluate(() => (globalThis as unknown as { seen: unknown[] }).seen)) as {
      name: string;
      groupId: number;
    }[];
    assert.deepEqual(
      seen.map((e) => [e.name, e.groupId]),
      [
        ["message-created", groupId],
        ["typing", groupId],
      ],
    );
    await page.getByRole("heading", { name: "Home" }).waitFor();
  });

  it("signing in as another member closes the old socket and joins only the new member's groups", async () => {
    const { page } = run;
    const mine = groupsOf(demoEmail);
    const other = run.dev.service.db
      .prepare("SELECT email FROM users WHERE email != ? ORDER BY id")
      .all(demoEmail)
      .map((r) => (r as { email: string }).email)
      .find((email) => {
        const g = groupsOf(email);
        return g.length > 0 && mine.some((id) => !g.includes(id));
      });
    assert.ok(other, "a member with other groups");
    const theirs = groupsOf(other);
    await signInByLink(page, other);
    await eventually(
      () => [...subscribed(theirs), ...subscribed(mine.filter((id) => !theirs.includes(id)))],
      (counts) =>
        counts.slice(0, theirs.length).every((n) => n === 1) && counts.slice(theirs.length).every((n) => n === 0),
    );
    assert.equal(run.dev.service.realtime.connectionCount(), 1);
  });
});
