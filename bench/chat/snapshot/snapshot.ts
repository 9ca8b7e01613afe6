// The offline copy of the query cache at full size in Chromium: the client's own code, bundled
// for the page, run on a page served from loopback (local storage needs an origin).
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The end-to-end tools' packages: playwright-core, and esbuild that comes with tsx.
const e2eRequire = createRequire(join(import.meta.dirname, "../../../e2e/package.json"));
const { build } = e2eRequire("esbuild") as typeof import("esbuild");
const { chromium } = e2eRequire("playwright-core") as typeof import("playwright-core");

const ROUNDS = Number(process.env.ROUNDS ?? 25);

const bundle = await build({
  entryPoints: [join(import.meta.dirname, "page.ts")],
  bundle: true,
  format: "iife",
  target: "es2022",
  write: false,
  minify: true,
  // The page's own imports resolve in the client's packages, as the client's do.
  nodePaths: [join(import.meta.dirname, "../../../client/node_modules")],
  define: { "process.env.NODE_ENV": '"production"' },
});
const script = bundle.outputFiles[0].text;

const server = createServer((req, res) => {
  if (req.url === "/bench.js") {
    res.writeHead(200, { "Content-Type": "text/javascript" });
    res.end(script);
    return;
  }
  res.writeHead(200, { "Content-Type": "text/html" });
  res.end('<!doctype html><script src="/bench.js"></script>');
});
await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
const { port } = server.address() as AddressInfo;

const profile = mkdtempSync(join(tmpdir(), "qm-snapshot-bench-"));
const context = await chromium.launchPersistentContext(profile, {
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
  ],
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`http://127.0.0.1:${port}/`);
  type Result = {
    write: number[];
    read: number[];
    outcome: string;
    chars: number;
    uncut: number;
    conversations: number;
    messages: number;
  };
  const median = (xs: number[]) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
  };
  const line = (label: string, ms: number, goal: number) =>
    console.log(
      `    ${label.padEnd(24)} ${ms.toFixed(2).padStart(7)} ms   (goal < ${goal} ms) ${ms < goal ? "met" : "NOT met"}`,
    );
  const mchars = (n: number) => `${(n / 1e6).toFixed(2)} M characters`;
  console.log(`offline cache copy in Chromium, median of ${ROUNDS} rounds each`);
  for (const [title, lean] of [
    ["members' messages as the service sends them", false],
    ["the largest copy the budget takes (senders without profile details, no link previews)", true],
  ] as const) {
    const result = await page.evaluate(
      ([rounds, leanMessages]) =>
        (
          globalThis as unknown as { __snapshotBench: (n: number, lean: boolean) => Promise<Result> }
        ).__snapshotBench(rounds, leanMessages),
      [ROUNDS, lean] as const,
    );
    console.log(`  ${title}`);
    console.log(
      `    cache: 12 conversations × 150 messages, the group list and the member, ${mchars(result.uncut)} uncut`,
    );
    console.log(
      `    stored: ${result.conversations} conversations × ${result.messages} messages, ${mchars(result.chars)}; read back: ${result.outcome}`,
    );
    line("serialise + write", median(result.write), 16);
    line("read back + parse", median(result.read), 30);
  }
} finally {
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
