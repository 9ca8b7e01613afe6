// Voice notes in Chromium with its fake microphone: the recorder takes whichever AAC path this
// Chromium offers (or says why there is none), what reaches storage is always AAC in MP4, and the
// sent note plays. Screenshots of the strip and the bubble in each theme go to $QM_SHOTS when set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import type { Locator, Page } from "playwright-core";
import { demoEmail, eventually, requestLink, startWeb, type WebRun, waitForPath } from "./harness.ts";
import { settle } from "./screen.ts";

const noAacText =
  "Voice notes need AAC audio recording, which this computer's web view doesn't support. Updating your system may help.";
const shots = process.env.QM_SHOTS;
let run: WebRun;
let groupId = 0;
let annId = 0;
/** Voice notes the demo seed put in the group; every later one was recorded here. */
let seeded = 0;

interface AudioRow {
  id: number;
  media_path: string | null;
  duration_ms: number | null;
  waveform: string | null;
}

const audioRows = () =>
  run.dev.service.db
    .prepare(
      "SELECT id, media_path, duration_ms, waveform FROM messages WHERE type = 'audio' AND group_id = ?",
    )
    .all(groupId) as AudioRow[];

async function shoot(page: Page, what: Locator, name: string): Promise<void> {
  if (!shots) return;
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await settle(page);
    const box = await what.boundingBox();
    assert.ok(box, `${name} is on screen`);
    const pad = 12;
    await page.screenshot({
      path: join(shots, `voice-${name}-${scheme}.png`),
      clip: {
        x: Math.max(0, box.x - pad),
        y: Math.max(0, box.y - pad),
        width: box.width + 2 * pad,
        height: box.height + 2 * pad,
      },
    });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

/** Streams of a stored file as ffprobe reads them, and the order of its top-level boxes. */
function inspect(path: string): { format: string; codecs: string[]; boxes: string[] } {
  const file = join(run.dev.service.storageDir, path);
  const out = JSON.parse(
    execFileSync("ffprobe", [
      "-v",
      "error",
      "-show_entries",
      "format=format_name:stream=codec_name",
      "-of",
      "json",
      file,
    ]).toString(),
  ) as { format: { format_name: string }; streams: { codec_name: string }[] };
  const bytes = readFileSync(file);
  const boxes: string[] = [];
  for (let at = 0; at + 8 <= bytes.length && boxes.length < 50; ) {
    const size = bytes.readUInt32BE(at);
    boxes.push(bytes.toString("latin1", at + 4, at + 8));
    if (size < 8) break;
    at += size;
  }
  return { format: out.format.format_name, codecs: out.streams.map((s) => s.codec_name), boxes };
}

before(async () => {
  if (shots) mkdirSync(shots, { recursive: true });
  run = await startWeb({ fakeMicrophone: true });
  await run.page.setViewportSize({ width: 900, height: 640 });
  const mail = await requestLink(run.dev, demoEmail);
  await run.page.goto(mail.link);
  await waitForPath(run.page, (p) => p === "/home" || p === "/welcome");
  const db = run.dev.service.db;
  const me = db.prepare("SELECT id FROM users WHERE email = ?").get(demoEmail) as { id: number };
  groupId = (
    db.prepare("SELECT group_id AS id FROM group_members WHERE user_id = ? ORDER BY group_id").get(me.id) as {
      id: number;
    }
  ).id;
  const now = new Date().toISOString();
  annId = Number(
    db
      .prepare(
        "INSERT INTO users (email, name, accept_terms_and_privacy, created_at, updated_at) VALUES (?, ?, 1, ?, ?)",
      )
      .run("ann.lee@example.test", "Ann Lee", now, now).lastInsertRowid,
  );
  db.prepare("INSERT INTO group_members (group_id, user_id) VALUES (?, ?)").run(groupId, annId);
  seeded = audioRows().length;
  const service = `http://127.0.0.1:${run.dev.port}`;
  run.dev.service.origin = () => service;
  await run.page.goto(run.url(`/chat/${groupId}`));
});
after(async () => {
  await run?.close();
});

describe("voice notes in Chromium", () => {
  it("records through the path Chromium offers, or says why it cannot, and sends only AAC in MP4", async (t) => {
    const page = run.page;
    const offers = await page.evaluate(async () => {
      const recorder = ["audio/mp4;codecs=mp4a.40.2", 'audio/mp4;codecs="mp4a.40.2"'].find(
        (type) => typeof MediaRecorder !== "undefined" && MediaRecorder.isTypeSupported(type),
      );
      const encoder =
        typeof AudioEncoder !== "undefined" &&
        (
          await AudioEncoder.isConfigSupported({
            codec: "mp4a.40.2",
            sampleRate: 48000,
            numberOfChannels: 1,
            bitrate: 64000,
          })
        ).supported === true;
      return { recorder: recorder ?? null, encoder };
    });
    const path = offers.recorder
      ? `mediarecorder (${offers.recorder})`
      : offers.encoder
        ? "webcodecs"
        : "none";
    t.diagnostic(`recording path: ${path}`);

    const record = page.getByRole("button", { name: "Record voice note" });
    await record.waitFor();
    const title = await eventually(
      async () => ({ title: await record.getAttribute("title"), enabled: await record.isEnabled() }),
      (s) => s.enabled || s.title !== "Record voice note",
    );
    if (path === "none") {
      assert.deepEqual(title, { title: noAacText, enabled: false });
      assert.equal(audioRows().length, seeded);
      return;
    }
    assert.equal(title.enabled, true);

    await record.click();
    const strip = page.getByRole("group", { name: "Recording voice note" });
    const send = strip.getByRole("button", { name: "Send voice note" });
    await eventually(() => send.isEnabled(), Boolean);
    await page.waitForTimeout(2600);
    assert.match((await strip.getByRole("timer").textContent()) ?? "", /^0:0[2-3]$/);
    await shoot(page, strip, "strip");
    await send.click();
    await strip.waitFor({ state: "detached" });

    const [row] = await eventually(
      audioRows,
      (rows) => rows.length === 1 && rows[0].media_path !== null,
      30_000,
    );
    assert.ok(row.media_path);
    const stored = inspect(row.media_path);
    assert.match(stored.format, /mp4|m4a/);
    assert.deepEqual(stored.codecs, ["aac"]);
    assert.ok(stored.boxes.includes("moov"), stored.boxes.join(","));
    if (path === "webcodecs")
      assert.ok(stored.boxes.indexOf("moov") < stored.boxes.indexOf("mdat"), stored.boxes.join(","));
    assert.ok((row.duration_ms ?? 0) >= 2000 && (row.duration_ms ?? 0) < 6000, `length ${row.duration_ms}`);
    const waveform = JSON.parse(row.waveform ?? "[]") as number[];
    assert.ok(
      waveform.length > 0 && waveform.length <= 64 && Math.max(...waveform) === 100,
      `waveform ${waveform}`,
    );

    const bubble = page.getByRole("group", { name: /^Voice note from you, [2-5] seconds$/ });
    await bubble.waitFor();
    await bubble.getByRole("button", { name: "Play voice note" }).click();
    await bubble.getByRole("button", { name: "Pause voice note" }).waitFor();
    await bubble.getByRole("button", { name: /^Playback speed 1×$/ }).click();
    await bubble.getByRole("button", { name: /^Playback speed 1\.5×$/ }).waitFor();
    await bubble.getByRole("button", { name: "Play voice note" }).waitFor({ timeout: 15_000 });
  });

  it("refuses a recorder that writes WebM when asked for MP4, and sends nothing", async () => {
    const before = audioRows().length;
    const page = await run.context.newPage();
    await page.setViewportSize({ width: 900, height: 640 });
    // Chromium as a web view that claims AAC in MP4 and then records its own format anyway.
    // Plain text: the test runner's compiler would add helpers the page does not have.
    await page.addInitScript({
      content: `{
        const Real = MediaRecorder;
        class Claiming extends Real {
          constructor(stream, options) { super(stream, { ...options, mimeType: "audio/webm" }); }
          static isTypeSupported(type) { return type.startsWith("audio/mp4") || Real.isTypeSupported(type); }
        }
        globalThis.MediaRecorder = Claiming;
      }`,
    });
    await page.goto(run.url(`/chat/${groupId}`));
    const record = page.getByRole("button", { name: "Record voice note" });
    await eventually(() => record.isEnabled(), Boolean);
    await record.click();
    const strip = page.getByRole("group", { name: "Recording voice note" });
    const send = strip.getByRole("button", { name: "Send voice note" });
    await eventually(() => send.isEnabled(), Boolean);
    await page.waitForTimeout(2600);
    await shoot(page, strip, "strip");
    await send.click();
    await page.getByText("This computer recorded an audio format other devices can’t play.").waitFor();
    await strip.waitFor({ state: "detached" });
    await page.waitForTimeout(1000);
    assert.equal(audioRows().length, before);
    await page.close();
  });

  it("plays a note from another member, or says it cannot, and shows its transcript", async () => {
    const page = run.page;
    const now = new Date().toISOString();
    const waveform = JSON.stringify(
      Array.from({ length: 64 }, (_, i) => Math.round(50 + 45 * Math.sin(i / 3))),
    );
    run.dev.service.db
      .prepare(
        "INSERT INTO messages (group_id, user_id, type, media_path, duration_ms, waveform, transcript, created_at, updated_at) VALUES (?, ?, 'audio', 'seed/voice/voice-1.m4a', 4000, ?, ?, ?, ?)",
      )
      .run(
        groupId,
        annId,
        waveform,
        "Morning! The board pack is in the shared drive; the CEO wants the travel plan by noon, and the caterer needs numbers for Thursday.",
        now,
        now,
      );
    await page.reload();
    const bubble = page.getByRole("group", { name: "Voice note from Ann, 4 seconds" });
    await bubble.waitFor();
    await shoot(page, bubble.locator("xpath=.."), "bubble");
    const toggle = page.getByRole("button", { name: "Transcript ▾" });
    await toggle.click();
    await page.getByRole("button", { name: "Transcript ▴" }).waitFor();
    const canPlay = await page.evaluate(() =>
      document.createElement("audio").canPlayType('audio/mp4; codecs="mp4a.40.2"'),
    );
    await bubble.getByRole("button", { name: "Play voice note" }).click();
    if (canPlay) {
      await bubble.getByRole("button", { name: "Pause voice note" }).waitFor();
      await page.waitForTimeout(1200);
      await shoot(page, bubble.locator("xpath=.."), "bubble-playing");
    } else {
      await page.getByText("Couldn't play that voice note.").waitFor();
      assert.equal(await page.getByText("Couldn't play that voice note.").count(), 1);
    }
  });
});
