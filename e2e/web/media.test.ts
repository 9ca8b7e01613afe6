// The media viewer in the web build: opened on a stored picture, stepped by keys, and saved with
// Ctrl+S as a browser download of the stored bytes under the picture's own name.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { startWeb, type WebRun } from "./harness.ts";

const run = promisify(execFile);
let web: WebRun;
let png: Buffer;

async function picture(file: string, size: string): Promise<Buffer> {
  await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc=size=${size}`, "-frames:v", "1", "-update", "1", file]);
  return readFileSync(file);
}

before(async () => {
  web = await startWeb();
  await web.page.setViewportSize({ width: 1000, height: 700 });
  const folder = join(web.dev.service.storageDir, "seed", "media");
  mkdirSync(folder, { recursive: true });
  png = await picture(join(folder, "sunset.png"), "640x360");
  await picture(join(folder, "harbour.jpg"), "320x480");
  await web.page.goto(web.url("/login"));
  await web.page.waitForFunction(() => Boolean((window as { __quillmereTest?: { media?: unknown } }).__quillmereTest?.media));
});
after(async () => {
  await web?.close();
});

const stored = (name: string) => `${web.dev.url}storage/seed/media/${name}`;

describe("media viewer in a browser", () => {
  it("steps by keys and saves the shown picture as a download with Ctrl+S", async () => {
    const { page } = web;
    await page.evaluate(
      ([a, b]) => {
        const hooks = (window as unknown as { __quillmereTest: { media: { openViewer(items: unknown[], i: number): () => void } } })
          .__quillmereTest;
        (window as unknown as { closeViewer: () => void }).closeViewer = hooks.media.openViewer([{ url: a }, { url: b }], 0);
      },
      [stored("harbour.jpg"), stored("sunset.png")],
    );
    const viewer = page.getByRole("dialog", { name: "Media 1 of 2" });
    await viewer.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Close");
    await page.keyboard.press("ArrowRight");
    await page.getByRole("dialog", { name: "Media 2 of 2" }).waitFor();
    await page.locator(".qm-viewer-item").evaluate((img: HTMLImageElement) => img.decode());

    const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Control+s")]);
    assert.equal(download.suggestedFilename(), "sunset.png");
    const saved = await download.path();
    assert.ok(readFileSync(saved).equals(png), "the download is the stored picture");

    if (process.env.QM_SHOTS) {
      for (const scheme of ["light", "dark"] as const) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.evaluate(() => document.documentElement.setAttribute("data-theme", matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light"));
        await page.screenshot({ path: join(process.env.QM_SHOTS, `web-viewer-${scheme}.png`) });
      }
    }

    await page.keyboard.press("Escape");
    assert.equal(await viewer.count(), 0);
    assert.equal(await page.getByRole("dialog").count(), 0);
  });
});
