import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";
import { launch } from "./app.ts";
import { startKeyring } from "./keyring.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";

const run = promisify(execFile);

async function mailedLink(dev: RunningDevService, email: string): Promise<{ link: string; code: string }> {
  const base = `http://127.0.0.1:${dev.port}/`;
  const sent = await fetch(`${base}api/auth/send-magic-link`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json" },
    body: JSON.stringify({ email }),
  });
  assert.equal(sent.status, 200);
  const latest = (await (await fetch(`${base}dev/mailbox/latest?email=${encodeURIComponent(email)}`)).json()) as {
    data: { link: string; code: string };
  };
  return latest.data;
}

async function storedSecret(env: NodeJS.ProcessEnv): Promise<string> {
  const { stdout } = await run("secret-tool", ["lookup", "key", "qm.token"], { env }).catch(() => ({ stdout: "" }));
  return stdout;
}

// Types into a React-controlled field the way a keystroke would.
const fill = `const [selector, value] = arguments;
  const el = document.querySelector(selector);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));`;

const clickButton = `const [label] = arguments;
  [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === label).click();`;

describe("signing in to the desktop program", () => {
  let session: DesktopSession;
  let env: NodeJS.ProcessEnv;
  let dev: RunningDevService;
  let page: WebDriverSession;

  before(async () => {
    session = await startDesktopSession();
    env = session.freshHome();
    await startKeyring(env);
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    page = await WebDriverSession.start(env, ["--unique", `--service-origin=${dev.url}`]);
  });
  after(async () => {
    await page?.stop();
    await dev?.close();
    await session?.stop();
  });

  const path = () => page.execute<string>("return location.pathname");

  test("pasting the mailed link signs in, and the token goes to the secret store", async () => {
    await page.waitFor("the sign-in screen", "return document.querySelector('h1')?.textContent === 'Sign in to Quillmere'");
    await page.execute(fill, "input[type=email]", "demo@quillmere.test");
    await page.execute(clickButton, "Send magic link");
    await page.waitFor("the inbox step", "return document.querySelector('h1')?.textContent === 'Check your inbox'");
    const label = await page.execute<string>("return document.querySelector('label').textContent");
    assert.equal(label, "Sign-in code (or the full link)");

    const { link } = await mailedLink(dev, "demo@quillmere.test");
    await page.execute(fill, "input", link);
    await page.execute(clickButton, "Sign in");
    await page.waitFor("Home", "return location.pathname === '/home'");

    assert.equal(await page.execute("return localStorage.getItem('qm.token')"), null);
    assert.equal(await page.execute("return localStorage.getItem('qm.email')"), "demo@quillmere.test");
    assert.match(await storedSecret(env), /\S/);
  });

  test("a quillmere: link given to a second launch signs in the running program", async () => {
    const before = await storedSecret(env);
    await page.execute("__quillmereTest.sessionStore.clear()");
    await page.waitFor("the sign-in screen", "return location.pathname === '/login'");

    const email = "second.launch@quillmere.test";
    const { code } = await mailedLink(dev, email);
    const link = `quillmere://magic-link/consume?code=${encodeURIComponent(code)}&email=${encodeURIComponent(email)}`;
    const second = launch(env, [link]);
    // The second launch hands the link over and ends.
    const exit = await Promise.race([second.exited, new Promise<"running">((r) => setTimeout(() => r("running"), 15_000))]);
    if (exit === "running") await second.stop();
    assert.equal(exit, 0, second.stderr());

    // A new member goes on to set-up.
    await page.waitFor("the signed-in frame", "return ['/home', '/welcome'].includes(location.pathname)");
    assert.equal(await page.execute("return localStorage.getItem('qm.email')"), email);
    assert.equal(await page.execute("return localStorage.getItem('qm.token')"), null);
    const after = await storedSecret(env);
    assert.match(after, /\S/);
    assert.notEqual(after, before);
    assert.ok(["/home", "/welcome"].includes(await path()));
  });
});
