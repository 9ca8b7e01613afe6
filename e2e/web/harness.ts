// The web build in Debian's Chromium against a devservice of its own. The build is served by a
// small static server here (the devservice sends scripts as application/octet-stream, which
// browsers refuse for modules); the devservice's links point at it through its public URL. The
// page learns the API and socket addresses through the config seam the client reads at load
// (`__quillmereServiceConfig`), set before any script runs.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, request, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { type BrowserContext, chromium, type Page } from "playwright-core";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";

const here = dirname(fileURLToPath(import.meta.url));
const clientDist = resolve(here, "../../client/dist");

export const demoEmail = "demo@quillmere.test";

export interface WebRun {
  dev: RunningDevService;
  context: BrowserContext;
  page: Page;
  /** An address of the app at the devservice's origin. */
  url(path: string): string;
  close(): Promise<void>;
}

const types: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
  ".json": "application/json",
};

export interface WebBuildServer {
  origin: string;
  /** Passes /storage/ (uploads and media, addressed at this public origin) on to that port. */
  forwardStorageTo(port: number): void;
  close(): Promise<void>;
}

/** The web build with its index page for every other path, as a web host would serve it. */
export async function serveWebBuild(): Promise<WebBuildServer> {
  const root = resolve(clientDist);
  let storagePort: number | null = null;
  const server: Server = createServer((req, res) => {
    if (storagePort !== null && req.url?.startsWith("/storage/")) {
      const upstream = request(
        { host: "127.0.0.1", port: storagePort, method: req.method, path: req.url, headers: req.headers },
        (answer) => {
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        },
      );
      upstream.on("error", () => res.writeHead(502).end());
      req.pipe(upstream);
      return;
    }
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = resolve(root, `.${path}`);
    if (!file.startsWith(`${root}/`) || !existsSync(file) || !statSync(file).isFile()) file = join(root, "index.html");
    const ext = file.slice(file.lastIndexOf("."));
    res.writeHead(200, { "Content-Type": types[ext] ?? "application/octet-stream", "Cache-Control": "no-store" });
    res.end(readFileSync(file));
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    forwardStorageTo: (to) => {
      storagePort = to;
    },
    close: () =>
      new Promise<void>((r) => {
        server.close(() => r());
        server.closeAllConnections();
      }),
  };
}

export interface WebOptions {
  /** Where the page opens its socket instead of the devservice's own port (a proxy in front of it). */
  realtimePort?: number;
  /** Chromium's fake microphone (a tone), granted without asking. */
  fakeMicrophone?: boolean;
}

export async function startWeb(options: WebOptions = {}): Promise<WebRun> {
  if (!existsSync(join(clientDist, "index.html"))) {
    throw new Error(`No web build at ${clientDist}: run "npm run build" in client/ first.`);
  }
  const web = await serveWebBuild();
  const dev = await startDevService({
    port: 0,
    dbPath: ":memory:",
    seed: "demo",
    testControls: true,
    publicUrl: web.origin,
    log: () => {},
  });
  web.forwardStorageTo(dev.port);
  const profile = mkdtempSync(join(tmpdir(), "quillmere-web-"));
  let context: BrowserContext;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        ...(options.fakeMicrophone ? ["--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"] : []),
      ],
    });
  } catch (error) {
    await dev.close();
    await web.close();
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  await context.addInitScript(
    (config) => {
      (globalThis as Record<string, unknown>).__quillmereServiceConfig = config;
    },
    {
      apiBase: `http://127.0.0.1:${dev.port}/`,
      reverbHost: dev.realtime.host,
      reverbPort: options.realtimePort ?? dev.realtime.port,
      reverbKey: dev.realtime.key,
      reverbScheme: "http",
    },
  );
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(15_000);
  return {
    dev,
    context,
    page,
    url: (path) => new URL(path, web.origin).href,
    async close() {
      await context.close().catch(() => {});
      await dev.close();
      await web.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function devCall(dev: RunningDevService, method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`http://127.0.0.1:${dev.port}/${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = (await response.json().catch(() => null)) as { data?: unknown } | null;
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(json)}`);
  return json?.data;
}

export const devPost = (dev: RunningDevService, path: string, body: unknown = {}) => devCall(dev, "POST", path, body);
export const devGet = (dev: RunningDevService, path: string) => devCall(dev, "GET", path);

export interface MailedLink {
  email: string;
  code: string;
  link: string;
}

/** The newest sign-in link mailed to the address. */
export async function latestLink(dev: RunningDevService, email: string): Promise<MailedLink> {
  return (await devGet(dev, `dev/mailbox/latest?email=${encodeURIComponent(email)}`)) as MailedLink;
}

/** Asks the service for a link without going through the page. */
export async function requestLink(dev: RunningDevService, email: string): Promise<MailedLink> {
  await devPost(dev, "api/auth/send-magic-link", { email });
  return latestLink(dev, email);
}

/** The path and query the page shows. */
export function pathOf(page: Page): string {
  const url = new URL(page.url());
  return url.pathname + url.search;
}

/** Waits until the page's path (and query) satisfies the test. */
export async function waitForPath(page: Page, test: (path: string) => boolean, timeout = 15_000): Promise<string> {
  const deadline = Date.now() + timeout;
  for (;;) {
    const path = pathOf(page);
    if (test(path)) return path;
    if (Date.now() > deadline) throw new Error(`still at ${path}`);
    await page.waitForTimeout(50);
  }
}

/** Polls a condition of the test process (devservice state) until it holds. */
export async function eventually<T>(read: () => T | Promise<T>, ok: (value: T) => boolean, timeout = 15_000): Promise<T> {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (ok(value)) return value;
    if (Date.now() > deadline) throw new Error(`condition not met; last value ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Signs in through the page's own session store with a token from the test controls. */
export async function signInAs(run: WebRun, email: string): Promise<{ token: string; user: { id: number; email: string } }> {
  const answer = (await devPost(run.dev, "dev/test/sign-in", { email })) as {
    token: string;
    user: { id: number; email: string };
  };
  return answer;
}

/**
 * Signs the page in as the demo member through the mailed link, waits for the test hooks, and
 * answers the member's first page of groups as the service lists them.
 */
export async function signInDemo(run: WebRun): Promise<{ id: number; unread_count: number }[]> {
  const mail = await requestLink(run.dev, demoEmail);
  await run.page.goto(mail.link);
  await waitForPath(run.page, (p) => p === "/home" || p === "/welcome");
  await run.page.waitForFunction(() => "__quillmereTest" in globalThis);
  const token = await run.page.evaluate(() =>
    (
      globalThis as unknown as { __quillmereTest: { sessionStore: { token(): string | null } } }
    ).__quillmereTest.sessionStore.token(),
  );
  const answer = await fetch(`http://127.0.0.1:${run.dev.port}/api/chat-groups?version=2`, {
    headers: { Authorization: `Bearer ${token}`, Accept: "application/json" },
  });
  const groups = (await answer.json()) as { data: { data: { id: number; unread_count: number }[] } };
  return groups.data.data;
}
