import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { demoEmail, devPost, latestLink, pathOf, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";

let run: WebRun;

before(async () => {
  run = await startWeb();
});
after(async () => {
  await run?.close();
});

async function signedOutAt(path: string) {
  const { page } = run;
  await page.goto(run.url("/login"));
  await page.evaluate(() => localStorage.clear());
  await devPost(run.dev, "dev/test/reset");
  await page.goto(run.url(path));
}

async function storedToken(): Promise<string | null> {
  return run.page.evaluate(() => localStorage.getItem("qm.token"));
}

describe("sign-in by magic link in the browser", () => {
  beforeEach(async () => {
    await signedOutAt("/login");
  });

  it("mails a link from the e-mail step and opening it lands on Home", async () => {
    const { page } = run;
    await page.getByRole("heading", { name: "Sign in to Quillmere" }).waitFor();
    const send = page.getByRole("button", { name: "Send magic link" });
    await page.getByLabel("Email address").fill("demo@quillmere");
    assert.equal(await send.isDisabled(), true, "an address without a dot-part is not accepted");
    await page.getByLabel("Email address").fill(` ${demoEmail} `);
    await send.click();
    await page.getByRole("heading", { name: "Check your inbox" }).waitFor();
    assert.match(await page.locator(".qm-signin-text").innerText(), /We've sent a sign-in link to demo@quillmere\.test\. Open it on this device/);

    const mail = await latestLink(run.dev, demoEmail);
    await page.goto(mail.link);
    await waitForPath(page, (p) => p === "/home");
    await page.getByRole("heading", { name: "Home" }).waitFor();
    assert.ok(await storedToken());
    assert.equal(await page.evaluate(() => localStorage.getItem("qm.email")), demoEmail);
  });

  it("a signed-out visit to a page signs in by a pasted link and returns to that page", async () => {
    const { page } = run;
    await signedOutAt("/partners?q=lumen");
    const login = await waitForPath(page, (p) => p.startsWith("/login"));
    assert.equal(new URL(login, "http://x").searchParams.get("redirect"), "/partners?q=lumen");

    await page.getByLabel("Email address").fill("typed@example.com");
    await page.getByRole("button", { name: "Send magic link" }).click();
    await page.getByLabel("Or paste the link or code here").waitFor();
    // The link's own e-mail wins over the typed one.
    const mail = await requestLink(run.dev, demoEmail);
    await page.getByLabel("Or paste the link or code here").fill(`  ${mail.link}  `);
    await page.getByRole("button", { name: "Sign in" }).click();
    await waitForPath(page, (p) => p === "/partners?q=lumen");
    assert.equal(await page.evaluate(() => localStorage.getItem("qm.email")), demoEmail);
  });

  it("a bare code swaps with the typed address", async () => {
    const { page } = run;
    await page.getByLabel("Email address").fill(demoEmail);
    await page.getByRole("button", { name: "Send magic link" }).click();
    const mail = await latestLink(run.dev, demoEmail);
    await page.getByLabel("Or paste the link or code here").fill(`   ${mail.code}\t`);
    await page.getByRole("button", { name: "Sign in" }).click();
    await waitForPath(page, (p) => p === "/home");
  });

  it("a wrong code shows the service's message under the field and stores nothing", async () => {
    const { page } = run;
    await page.getByLabel("Email address").fill(demoEmail);
    await page.getByRole("button", { name: "Send magic link" }).click();
    await page.getByLabel("Or paste the link or code here").fill("not-a-code");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByText("This sign-in code is invalid. Request a new link and try again.").waitFor();
    assert.equal(pathOf(page), "/login");
    assert.equal(await storedToken(), null);
    // Back to the e-mail step with the address kept.
    await page.getByRole("button", { name: "Use a different email" }).click();
    assert.equal(await page.getByLabel("Email address").inputValue(), demoEmail);
  });

  for (const [name, spoil, message] of [
    [
      "an expired code",
      () => devPost(run.dev, "dev/test/clock", { advance_ms: 31 * 60_000 }),
      "This sign-in code has expired. Request a new link.",
    ],
    ["a reused code", null, "This sign-in code has already been used. Request a new link."],
  ] as const) {
    it(`${name} shows the service's message with the 30-minute hint`, async () => {
      const { page } = run;
      const mail = await requestLink(run.dev, demoEmail);
      if (spoil) {
        await spoil();
      } else {
        await page.goto(mail.link);
        await waitForPath(page, (p) => p === "/home");
        await page.evaluate(() => localStorage.clear());
      }
      await page.goto(mail.link);
      await page.getByRole("heading", { name: "Couldn't sign you in" }).waitFor();
      await page.getByText(message).waitFor();
      await page.getByText("Sign-in links expire after 30 minutes. Request a new one and try again.").waitFor();
      assert.equal(await storedToken(), null);
      await page.getByRole("link", { name: "Request a new link" }).click();
      await waitForPath(page, (p) => p === "/login");
    });
  }

  it("a link without a code is an invalid link", async () => {
    await run.page.goto(run.url("/magic-link/consume?email=demo%40quillmere.test"));
    await run.page.getByRole("heading", { name: "Invalid link" }).waitFor();
    await run.page.getByText("This sign-in link is missing its code. Request a new one.").waitFor();
  });

  for (const hostile of ["//evil.example", "https://evil.example/", "/\\evil.example", "home"]) {
    it(`redirect ${JSON.stringify(hostile)} is ignored and the member lands on Home`, async () => {
      const { page } = run;
      const mail = await requestLink(run.dev, demoEmail);
      const link = new URL(mail.link);
      link.searchParams.set("redirect", hostile);
      await page.goto(link.href);
      await waitForPath(page, (p) => p === "/home");
      assert.equal(new URL(page.url()).origin, new URL(run.dev.url).origin);
    });
  }

  it("opening /login while signed in goes straight to the redirect target", async () => {
    const { page } = run;
    const mail = await requestLink(run.dev, demoEmail);
    await page.goto(mail.link);
    await waitForPath(page, (p) => p === "/home");
    await page.goto(run.url("/login?redirect=%2Fchat%2F7"));
    await waitForPath(page, (p) => p === "/chat/7");
  });
});

describe("the session ends", () => {
  beforeEach(async () => {
    await signedOutAt("/login");
    const mail = await requestLink(run.dev, demoEmail);
    await run.page.goto(mail.link);
    await waitForPath(run.page, (p) => p === "/home");
    // The frame loads after the address changes: wait for its first request to be answered, so a
    // fault set up next meets the request the test makes, not that one.
    await run.page.getByRole("heading", { name: "Home" }).waitFor();
  });

  it("a 401 from any request signs the member out to /login", async () => {
    const { page } = run;
    await devPost(run.dev, "dev/test/fail", { path: "/api/users", method: "GET", status: 401, count: 1 });
    // Any refetch will do: a reload asks for the current member again.
    await page.reload();
    // The sign-out sends the member to /login; the page's own guard may get there first and
    // keep the page to come back to. Either way it is the sign-in screen, with no token left.
    await waitForPath(page, (p) => p === "/login" || p === "/login?redirect=%2Fhome");
    await page.getByRole("heading", { name: "Sign in to Quillmere" }).waitFor();
    assert.equal(await storedToken(), null);
  });

  it("signing out removes exactly the member's keys and keeps the computer's", async () => {
    const { page } = run;
    const kept = {
      "qm.theme": "dark",
      "qm.textSize": "1.2",
      "qm.alerts": '{"enabled":true}',
      "qm.chat.paneWidth": "320",
      "qm.chat.paneCollapsed": "1",
      "qm.partners.favourites": "[1,2]",
    };
    const removed = {
      "qm.lastSync": String(Date.now()),
      "qm.cache": '{"owner":"demo@quillmere.test"}',
      "qm.drafts.demo@quillmere.test": '{"new-post":{"text":"hi"}}',
      "qm.drafts.other@example.com": '{"new-post":{"text":"yo"}}',
      "qm.partners.recent": "[3]",
    };
    await page.evaluate((values) => {
      for (const [k, v] of Object.entries(values)) localStorage.setItem(k, v);
    }, { ...kept, ...removed });
    const before = await page.evaluate(() => Object.keys(localStorage));
    await page.evaluate(() => (globalThis as unknown as { __quillmereTest: { sessionStore: { clear(): void } } }).__quillmereTest.sessionStore.clear());
    await waitForPath(page, (p) => p === "/login");
    const after = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
    for (const [k, v] of Object.entries(kept)) assert.equal(after[k], v, `${k} is kept`);
    for (const k of [...Object.keys(removed), "qm.token", "qm.email"]) assert.equal(after[k], undefined, `${k} is removed`);
    // Nothing else went: whatever else was stored (the socket library's own record) stays.
    const others = before.filter((k) => !(k in removed) && k !== "qm.token" && k !== "qm.email");
    assert.deepEqual(Object.keys(after).sort(), others.sort());
  });
});
