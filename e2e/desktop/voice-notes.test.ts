// A voice note recorded in the desktop program from WebKit's fake microphone, as a member does
// it: the composer's button, three seconds, Send. What the service stores must be AAC in MP4 with
// its length and waveform, and the note then plays in the conversation at the speeds offered.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { type RunningDevService, startDevService } from "../../devservice/src/index.ts";
import { until } from "./app.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";
import { WebDriverSession } from "./webdriver.ts";
import { signInPage } from "./signInPage.ts";

const DEMO = "demo@quillmere.test";
const LEVEL_MS = 50;

interface AudioRow {
  id: number;
  media_path: string | null;
  duration_ms: number | null;
  waveform: string | null;
}

interface Probe {
  format: { format_name: string; duration: string };
  streams: Array<{ codec_type: string; codec_name: string; codec_tag_string: string }>;
}

describe("voice notes in the desktop program", () => {
  let session: DesktopSession;
  let dev: RunningDevService;
  let page: WebDriverSession;
  let me: number;
  let groupId: number;

  const db = () => dev.service.db;
  const audioRows = () =>
    db()
      .prepare(
        "SELECT id, media_path, duration_ms, waveform FROM messages WHERE type = 'audio' AND group_id = ? AND user_id = ?",
      )
      .all(groupId, me) as AudioRow[];

  const probe = (file: string) =>
    JSON.parse(
      execFileSync("ffprobe", [
        "-v",
        "error",
        "-show_entries",
        "format=format_name,duration:stream=codec_type,codec_name,codec_tag_string",
        "-of",
        "json",
        file,
      ]).toString(),
    ) as Probe;

  const xpath = async (path: string) => page.find(path, "xpath");
  const bubblePath = "//*[@role='group'][starts-with(@aria-label, 'Voice note from you')]";
  const bubbleButton = (label: string) => `${bubblePath}//button[@aria-label='${label}']`;
  const exists = (path: string) =>
    `return document.evaluate(${JSON.stringify(path)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue !== null`;
  /** The texts of the toasts on screen, so a failure says what the member saw. */
  const toasts = () =>
    page.execute<string[]>(
      "return [...document.querySelectorAll('[role=alert], [role=status]')].map((e) => e.textContent.trim()).filter(Boolean)",
    );

  before(async () => {
    session = await startDesktopSession();
    dev = await startDevService({ port: 0, dbPath: ":memory:", seed: "demo", testControls: true, log: () => {} });
    ({ id: me } = db().prepare("SELECT id FROM users WHERE email = ?").get(DEMO) as { id: number });
    ({ id: groupId } = db()
      .prepare(
        `SELECT g.id FROM chat_groups g JOIN group_members m ON m.group_id = g.id AND m.user_id = ?
         WHERE g.locked = 0 ORDER BY g.id LIMIT 1`,
      )
      .get(me) as { id: number });

    page = await WebDriverSession.start(session.freshHome(), ["--mock-capture", `--service-origin=${dev.url}`]);
    await page.waitFor("the test hooks", "return Boolean(window.__quillmereTest)");
    await signInPage(page, dev.url, DEMO);
    await page.waitFor("the frame", "return Boolean(document.querySelector('nav[aria-label=Main]'))", 30_000);

    // The group as a member opens it: Chat in the sidebar, then its row.
    await page.click(await page.find("nav[aria-label=Main] a[href='/chat']"));
    await page.waitFor("the group's row", `return document.querySelector("a[href='/chat/${groupId}']") !== null`);
    await page.click(await page.find(`a[href='/chat/${groupId}']`));
    await page.waitFor("the conversation", `return location.pathname === "/chat/${groupId}"`);
  });
  after(async () => {
    await page?.stop();
    await dev?.close();
    await session?.stop();
  });

  test("a three-second note is stored as AAC in MP4 with its length and waveform, and plays at three speeds", async (t) => {
    const before = audioRows().length;
    // Which way this web view records, for the report when something goes wrong.
    const path = await page.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const type = ["audio/mp4;codecs=mp4a.40.2", 'audio/mp4;codecs="mp4a.40.2"'].find((x) => MediaRecorder.isTypeSupported(x));
         if (type) return "mediarecorder " + type;
         const c = { codec: "mp4a.40.2", sampleRate: 48000, numberOfChannels: 1, bitrate: 64000 };
         return (await AudioEncoder.isConfigSupported(c)).supported ? "webcodecs" : "none";
       })().then(done, (e) => done("probe failed: " + e));`,
    );
    t.diagnostic(`recording path: ${path}`);

    await page.waitFor(
      "the voice button to be ready",
      "const b = document.querySelector('button[aria-label=\"Record voice note\"]'); return b && !b.disabled ? true : null",
      30_000,
    );
    await page.click(await page.find("button[aria-label='Record voice note']"));
    const send = "//*[@role='group'][@aria-label='Recording voice note']//button[@aria-label='Send voice note']";
    await page.waitFor(
      "recording to start",
      `const b = document.evaluate(${JSON.stringify(send)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
       return b && !b.disabled ? true : null`,
    );
    const started = Date.now();
    await new Promise((r) => setTimeout(r, 3000));
    await page.click(await xpath(send));
    const pressed = Date.now() - started;
    await page.waitFor("the strip to close", "return document.querySelector('[aria-label=\"Recording voice note\"]') === null");

    const row = await until(
      "the note in the service",
      async () => {
        const rows = audioRows();
        return rows.length === before + 1 && rows[before].media_path ? rows[before] : undefined;
      },
      30_000,
    ).catch(async (e) => {
      throw new Error(`${e.message}; path ${path}; on screen: ${JSON.stringify(await toasts())}`);
    });

    const file = join(dev.service.storageDir, row.media_path ?? "");
    const info = probe(file);
    t.diagnostic(`stored: ${JSON.stringify(info)}; duration_ms ${row.duration_ms}; waveform ${row.waveform}; pressed after ${pressed} ms`);
    assert.match(info.format.format_name, /mp4|m4a/);
    assert.deepEqual(
      info.streams.map((s) => [s.codec_type, s.codec_name, s.codec_tag_string]),
      [["audio", "aac", "mp4a"]],
      "exactly one AAC track",
    );
    const lengthMs = row.duration_ms ?? 0;
    // Recording runs from Send becoming enabled until the press landed.
    assert.ok(lengthMs >= 2800 && lengthMs <= pressed + 500, `length ${lengthMs} ms for a press after ${pressed} ms`);
    const fileMs = Number(info.format.duration) * 1000;
    assert.ok(Math.abs(fileMs - lengthMs) < 500, `the file lasts ${fileMs} ms, the message says ${lengthMs} ms`);

    // One level every 50 ms, folded into at most 64 points: three seconds make fewer than 64.
    const waveform = JSON.parse(row.waveform ?? "null") as number[];
    assert.ok(Array.isArray(waveform), `waveform ${row.waveform}`);
    const levels = Math.ceil(lengthMs / LEVEL_MS) + 2;
    assert.ok(
      waveform.length >= 30 && waveform.length <= Math.min(64, levels),
      `${waveform.length} points for ${lengthMs} ms`,
    );
    assert.ok(waveform.every((v) => Number.isInteger(v) && v >= 0 && v <= 100), `waveform ${waveform}`);
    assert.equal(Math.max(...waveform), 100, `the loudest point is 100: ${waveform}`);

    // Playback in the conversation.
    await page.waitFor("the bubble", exists(bubblePath), 30_000);
    const label = await page.execute<string>(
      `return document.evaluate(${JSON.stringify(bubblePath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.getAttribute('aria-label')`,
    );
    assert.equal(label, `Voice note from you, ${Math.round(lengthMs / 1000)} seconds`);
    await page.click(await xpath(bubbleButton("Play voice note")));
    const slider = `${bubblePath}//*[@role='slider']`;
    const valueNow = `return Number(document.evaluate(${JSON.stringify(slider)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.getAttribute('aria-valuenow'))`;
    const first = await page.waitFor<number>("the position to move", `const v = (() => { ${valueNow} })(); return v > 0 ? v : null`);
    await page.click(await xpath(bubbleButton("Pause voice note")));
    await page.waitFor("the pause", exists(bubbleButton("Play voice note")));
    const paused = await page.execute<number>(valueNow);
    assert.ok(paused >= first && paused < 100, `paused at ${paused}%, moving at ${first}%`);

    for (const [from, to] of [
      ["1", "1.5"],
      ["1.5", "2"],
      ["2", "1"],
    ]) {
      await page.click(await xpath(bubbleButton(`Playback speed ${from}×`)));
      await page.waitFor(`${to}×`, exists(bubbleButton(`Playback speed ${to}×`)));
    }
    // From where it paused to the end: the position moves on and the note ends where it began.
    await page.click(await xpath(bubbleButton("Play voice note")));
    await page.waitFor("the position to move on", `const v = (() => { ${valueNow} })(); return v > ${paused} ? v : null`);
    await page.waitFor(
      "the end",
      `return (() => { ${valueNow} })() === 0 && (${exists(bubbleButton("Play voice note")).replace("return ", "")})`,
      15_000,
    );
    assert.ok(!(await toasts()).some((x) => x.includes("Couldn't play")), JSON.stringify(await toasts()));
  });
});
