// A small W3C WebDriver client for WebKitWebDriver driving the real program under
// --automation. One session per driver; the driver has no time-outs of its own, so
// every call here carries one.
import { type ChildProcess, spawn } from "node:child_process";
import { createServer } from "node:net";
import { BINARY } from "./app.ts";

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

// The key under which WebDriver hands over an element reference.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** Codes of non-character keys for sendKeys. */
export const KEYS = { enter: "\uE007", backspace: "\uE003" } as const;

export interface HostAnswer {
  ok: boolean;
  value?: unknown;
  error?: string;
}

export class WebDriverSession {
  private constructor(
    private readonly driver: ChildProcess,
    private readonly base: string,
    readonly id: string,
  ) {}

  /** The driver's process: the program and its web processes run below it. */
  get driverPid(): number | undefined {
    return this.driver.pid;
  }

  static async start(env: NodeJS.ProcessEnv, args: string[] = []): Promise<WebDriverSession> {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    driver.stderr?.on("data", (c: Buffer) => {
      log += c.toString();
    });
    const base = `http://127.0.0.1:${port}`;
    try {
      const end = Date.now() + 10_000;
      for (;;) {
        const ready = await fetch(`${base}/status`)
          .then((r) => r.ok)
          .catch(() => false);
        if (ready) break;
        if (Date.now() > end) throw new Error(`WebKitWebDriver did not start: ${log}`);
        await new Promise((r) => setTimeout(r, 100));
      }
      const capabilities = {
        alwaysMatch: {
          browserName: "quillmere",
          "webkitgtk:browserOptions": { binary: BINARY, args: ["--automation", ...args] },
        },
      };
      const created = await request(base, "POST", "/session", { capabilities }, 30_000);
      return new WebDriverSession(driver, base, (created as { sessionId: string }).sessionId);
    } catch (error) {
      driver.kill("SIGKILL");
      throw error;
    }
  }

  private call(method: string, path: string, body?: unknown, ms = 20_000): Promise<unknown> {
    return request(this.base, method, `/session/${this.id}${path}`, body, ms);
  }

  /** Runs `body` as a function in the page; its return value comes back as JSON. */
  execute<T>(body: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/sync", { script: body, args }) as Promise<T>;
  }

  /** As execute, but the function's last argument is a callback that answers. */
  executeAsync<T>(body: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/async", { script: body, args }) as Promise<T>;
  }

  /** Calls a host command or facility operation from the page, as the client's bridge does. */
  hostCall(cmd: string, args: unknown = {}): Promise<HostAnswer> {
    return this.executeAsync<HostAnswer>(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.quillmere.postMessage(JSON.stringify({ cmd: arguments[0], args: arguments[1] }))
         .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e?.message ?? e) }));`,
      cmd,
      args,
    );
  }

  /** The window's page as a PNG. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.call("GET", "/screenshot")) as string, "base64");
  }

  /** The first element matching a CSS selector (or an XPath), as WebDriver names it. */
  async find(selector: string, using: "css selector" | "xpath" = "css selector"): Promise<string> {
    const found = (await this.call("POST", "/element", { using, value: selector })) as Record<string, string>;
    return found[ELEMENT];
  }

  /** A click in the middle of the element, as the pointer gives it. */
  async click(element: string): Promise<void> {
    await this.call("POST", `/element/${element}/click`, {});
  }

  /** Keystrokes into the element; the WebDriver key codes (such as KEYS.enter) press those keys. */
  async sendKeys(element: string, text: string): Promise<void> {
    await this.call("POST", `/element/${element}/value`, { text });
  }

  /** Resizes the program's window, as a member dragging its edge would. */
  async setWindowSize(width: number, height: number): Promise<void> {
    await this.call("POST", "/window/rect", { width, height });
  }

  currentUrl(): Promise<string> {
    return this.call("GET", "/url") as Promise<string>;
  }

  async waitFor<T>(what: string, body: string, ms = 15_000): Promise<T> {
    const end = Date.now() + ms;
    for (;;) {
      const value = await this.execute<T | null>(body).catch(() => null);
      if (value !== null && value !== undefined && value !== false) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async stop(): Promise<void> {
    await this.call("DELETE", "", undefined, 10_000).catch(() => undefined);
    const exited = new Promise((r) => this.driver.once("exit", r));
    this.driver.kill("SIGTERM");
    await Promise.race([exited, new Promise((r) => setTimeout(r, 5_000))]);
    if (this.driver.exitCode === null) this.driver.kill("SIGKILL");
  }
}

async function request(base: string, method: string, path: string, body: unknown, ms: number): Promise<unknown> {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(ms),
  });
  const json = (await response.json()) as { value: unknown };
  if (!response.ok) {
    const v = json.value as { error?: string; message?: string };
    throw new Error(`WebDriver ${method} ${path}: ${v?.error ?? response.status} ${v?.message ?? ""}`);
  }
  return json.value;
}
