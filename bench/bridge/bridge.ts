// The page's way to the network and to the host: hostFetch moving 100 MB up and down
// against the devservice, next to plain curl doing the same in the same run, and the
// round trip of a small host call.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startDevService } from "../../devservice/src/index.ts";
import { startDesktopSession } from "../../e2e/desktop/session.ts";
import { WebDriverSession } from "../../e2e/desktop/webdriver.ts";

const run = promisify(execFile);
const SIZE = 100 * 1024 * 1024;
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const CALLS = 1000;

const dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "none", testControls: true, log: () => {} });
const session = await startDesktopSession();
const scratch = mkdtempSync(join(tmpdir(), "qm-bench-"));
let page: WebDriverSession | undefined;
try {
  const at = (p: string) => new URL(p, dev.url).toString();
  const signIn = await fetch(at("dev/test/sign-in"), {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "bench@quillmere.test" }),
  });
  const signed = (await signIn.json()) as { data?: { token?: string }; token?: string };
  const token = signed.data?.token ?? signed.token;
  const grant = async (name: string) => {
    const r = await fetch(at("api/generate-presigned-url"), {
      method: "POST",
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json", accept: "application/json" },
      body: JSON.stringify({ file_name: name }),
    });
    const json = (await r.json()) as { data?: { presigned_url: string; file_path: string } };
    if (!json.data) throw new Error(`no upload address: ${JSON.stringify(json)}`);
    return json.data;
  };

  page = await WebDriverSession.start(session.freshHome());
  await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");

  const file = join(scratch, "body.bin");
  writeFileSync(file, Buffer.alloc(SIZE, 7));
  const rate = (seconds: number) => SIZE / 1048576 / seconds;
  const results = { hostUp: [] as number[], hostDown: [] as number[], curlUp: [] as number[], curlDown: [] as number[] };
  for (let i = 0; i < ROUNDS; i++) {
    const g1 = await grant(`curl-${i}.mp4`);
    // Asynchronous: the devservice answers from this same process.
    const curl = async (args: string[]) =>
      Number((await run("curl", ["-s", "-f", "-o", "/dev/null", "-w", "%{time_total}", ...args])).stdout);
    results.curlUp.push(rate(await curl(["-T", file, g1.presigned_url])));
    results.curlDown.push(rate(await curl([at(`storage/${g1.file_path}`)])));

    const g2 = await grant(`page-${i}.mp4`);
    const timing = await page.executeAsync<{ up: number; down: number; bytes: number }>(
      `const [put, get, size, done] = arguments;
       const { bridge } = window.__quillmereTest;
       const body = new Blob([new Uint8Array(size).fill(7)]);
       let t = performance.now();
       const r = await bridge.hostFetch(put, { method: "PUT", body });
       if (!r.ok) throw new Error("upload " + r.status);
       const up = (performance.now() - t) / 1000;
       t = performance.now();
       const reader = (await bridge.hostFetch(get)).body.getReader();
       let bytes = 0;
       for (;;) { const { done: end, value } = await reader.read(); if (end) break; bytes += value.byteLength; }
       done({ up, down: (performance.now() - t) / 1000, bytes });`,
      g2.presigned_url,
      at(`storage/${g2.file_path}`),
      SIZE,
    );
    if (timing.bytes !== SIZE) throw new Error(`downloaded ${timing.bytes} of ${SIZE} bytes`);
    results.hostUp.push(rate(timing.up));
    results.hostDown.push(rate(timing.down));
  }

  // The page's clock is coarse (about 1 ms), so calls are timed in batches of ten.
  const rtt = await page.executeAsync<number[]>(
    `const [calls, done] = arguments;
     const { bridge } = window.__quillmereTest;
     const times = [];
     for (let i = 0; i < calls; i += 10) {
       const t = performance.now();
       for (let k = 0; k < 10; k++) await bridge.invoke("plugin:app|version", {});
       times.push((performance.now() - t) / 10);
     }
     done(times);`,
    CALLS,
  );

  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const p99 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.99)];
  const mbs = (x: number) => `${x.toFixed(0).padStart(5)} MB/s`;
  console.log(`hostFetch vs curl, 100 MiB over loopback, median of ${ROUNDS} rounds`);
  for (const dir of ["Up", "Down"] as const) {
    const host = median(results[`host${dir}`]);
    const plain = median(results[`curl${dir}`]);
    console.log(`  ${dir.toLowerCase().padEnd(5)} hostFetch ${mbs(host)}   curl ${mbs(plain)}   ratio ${(host / plain).toFixed(2)}× (goal ≥ 0.8×)`);
  }
  console.log(
    `small host call round trip, ${CALLS} calls in batches of 10: median ${median(rtt).toFixed(3)} ms, p99 ${p99(rtt).toFixed(3)} ms (goal: median < 1 ms)`,
  );
} finally {
  await page?.stop();
  await session.stop();
  await dev.close();
  rmSync(scratch, { recursive: true, force: true });
}
