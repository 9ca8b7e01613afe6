// Saving a 100 MB video in the desktop program (the page's save, the host downloading straight to
// the picked path) next to curl downloading the same file from the same devservice to the same disk.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { startDevService } from "../../devservice/src/index.ts";
import { startDesktopSession } from "../../e2e/desktop/session.ts";
import { WebDriverSession } from "../../e2e/desktop/webdriver.ts";

const run = promisify(execFile);
const SIZE = 100 * 1024 * 1024;
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const GOAL = 0.8;

const dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "none", testControls: true, log: () => {} });
const session = await startDesktopSession();
const scratch = mkdtempSync(join(tmpdir(), "qm-bench-save-"));
let page: WebDriverSession | undefined;
try {
  const folder = join(dev.service.storageDir, "seed", "bench");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "video.mp4"), Buffer.alloc(SIZE, 7));
  const url = new URL("storage/seed/bench/video.mp4", dev.url).toString();
  const saved = join(scratch, "saved");
  mkdirSync(saved);

  page = await WebDriverSession.start(session.freshHome(), [`--save-dialog=${saved}`]);
  await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest?.media)");

  const rate = (seconds: number) => SIZE / 1048576 / seconds;
  const host: number[] = [];
  const plain: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const target = join(scratch, "curl.mp4");
    const { stdout } = await run("curl", ["-s", "-f", "-o", target, "-w", "%{time_total}", url]);
    plain.push(rate(Number(stdout)));
    rmSync(target);

    const timing = await page.executeAsync<{ seconds: number; outcome: string }>(
      `const [url, done] = arguments;
       const t = performance.now();
       window.__quillmereTest.media.saveMedia(url).then((outcome) => done({ seconds: (performance.now() - t) / 1000, outcome }));`,
      url,
    );
    const file = join(saved, "video.mp4");
    if (timing.outcome !== "saved" || statSync(file).size !== SIZE)
      throw new Error(`saving gave ${timing.outcome}, ${statSync(file, { throwIfNoEntry: false })?.size} bytes`);
    host.push(rate(timing.seconds));
    rmSync(file);
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ratio = median(host) / median(plain);
  const mbs = (x: number) => `${x.toFixed(0).padStart(5)} MB/s`;
  console.log(`saving a 100 MiB video, page to disk through the host vs curl -o, median of ${ROUNDS} rounds`);
  console.log(
    `  save ${mbs(median(host))}   curl ${mbs(median(plain))}   ratio ${ratio.toFixed(2)}× (goal ≥ ${GOAL}×): ${ratio >= GOAL ? "met" : "NOT met"}`,
  );
} finally {
  await page?.stop();
  await session.stop();
  await dev.close();
  rmSync(scratch, { recursive: true, force: true });
}
