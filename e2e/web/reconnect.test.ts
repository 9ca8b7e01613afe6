import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { demoEmail, devPost, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";
import { type SocketRelay, startSocketRelay } from "./socketRelay.ts";

// The page reaches the devservice's socket through a relay that the tests can take down.
let relay: SocketRelay;
let run: WebRun;

interface Hooks {
  __quillmereTest: { realtime: { state(): string | null } };
}

const socketState = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as Hooks).__quillmereTest.realtime.state());

/** The banner's height once it shows the text. */
async function bannerHeight(page: Page, text: string): Promise<number> {
  await page.getByText(text).waitFor({ timeout: 20_000 });
  return (await page.locator(".qm-connection-banner").boundingBox())?.height ?? -1;
}

const heights = new Map<string, number>();

async function waitConnected(page: Page, timeout: number) {
  await page.waitForFunction(() => (globalThis as unknown as Hooks).__quillmereTest.realtime.state() === "connected", null, {
    timeout,
    polling: 50,
  });
}

before(async () => {
  relay = await startSocketRelay();
  run = await startWeb({ realtimePort: relay.port });
  relay.forwardTo(run.dev.realtime.port);
  const mail = await requestLink(run.dev, demoEmail);
  await run.page.goto(mail.link);
  await waitForPath(run.page, (p) => p === "/home" || p === "/welcome");
  await waitConnected(run.page, 15_000);
});
after(async () => {
  await run?.close();
  await relay?.close();
});

describe("reconnecting in the browser", () => {
  it("after a 20-second outage the banner clears within a few seconds of the service's return", async (t) => {
    const { page } = run;
    const down = Date.now();
    await relay.down();
    heights.set("Reconnecting…", await bannerHeight(page, "Reconnecting…"));
    heights.set("Chat isn't connected", await bannerHeight(page, "Chat isn't connected"));
    await page.waitForTimeout(Math.max(0, 20_000 - (Date.now() - down)));

    const back = Date.now();
    await relay.up();
    await page.locator(".qm-connection-banner").waitFor({ state: "detached", timeout: 10_000 });
    const cleared = Date.now() - back;
    t.diagnostic(`banner cleared ${cleared} ms after the service came back`);
    assert.ok(cleared < 3_000, `cleared after ${cleared} ms`);
    assert.equal(await socketState(page), "connected");
  });

  it("a service that keeps refusing is tried less and less often; the network coming back tries at once", async (t) => {
    const { page } = run;
    const starts: number[] = [];
    page.on("websocket", () => starts.push(Date.now()));
    await devPost(run.dev, "dev/test/sockets/refuse", { refuse: true, code: 4100 });
    await devPost(run.dev, "dev/test/sockets/drop");
    const dropped = Date.now();
    await page.waitForTimeout(32_000);

    const at = starts.map((s) => s - dropped);
    const gaps = at.slice(1).map((s, i) => s - at[i]);
    t.diagnostic(`attempts at ${at.join(", ")} ms`);
    // One a second would be about 32 by now.
    assert.ok(starts.length >= 4 && starts.length <= 8, `${starts.length} attempts`);
    for (let i = 1; i < gaps.length; i++) assert.ok(gaps[i] >= gaps[i - 1] - 250, `gaps ${gaps.join(", ")}`);
    assert.ok(gaps.at(-1)! >= 6_000, `gaps ${gaps.join(", ")}`);

    // The service accepts again, then the system reports the network back: no waiting out the back-off.
    await devPost(run.dev, "dev/test/sockets/refuse", { refuse: false });
    await run.context.setOffline(true);
    await page.waitForTimeout(200);
    const online = Date.now();
    await run.context.setOffline(false);
    await waitConnected(page, 5_000);
    const reconnected = Date.now() - online;
    t.diagnostic(`connected ${reconnected} ms after the online event`);
    assert.ok(reconnected < 2_000, `connected after ${reconnected} ms`);
    await page.locator(".qm-connection-banner").waitFor({ state: "detached", timeout: 5_000 });
  });

  it("the banner keeps one height in every state, at any width", async () => {
    const { page } = run;
    await run.context.setOffline(true);
    heights.set("You're offline", await bannerHeight(page, "You're offline"));
    await page.setViewportSize({ width: 520, height: 700 });
    heights.set("You're offline, narrow", await bannerHeight(page, "You're offline"));
    await run.context.setOffline(false);
    await page.locator(".qm-connection-banner").waitFor({ state: "detached", timeout: 10_000 });
    const all = [...heights.values()];
    assert.ok(all.length === 4 && all.every((h) => h > 0 && h === all[0]), JSON.stringify(Object.fromEntries(heights)));
  });
});
