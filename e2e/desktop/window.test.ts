import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  type RunningApp,
  geometry,
  launch,
  requestClose,
  until,
  visibleWindows,
  waitForWindow,
  xdotool,
} from "./app.ts";
import { hex, screenshot } from "./screenshot.ts";
import { type DesktopSession, startDesktopSession } from "./session.ts";

const CONFIG_ID = "com.quillmere.desktop";

describe("the main window", () => {
  let session: DesktopSession;
  const running: RunningApp[] = [];
  const start = (env: NodeJS.ProcessEnv, args: string[] = []) => {
    const app = launch(env, args);
    running.push(app);
    return app;
  };
  const stopAll = async () => {
    await Promise.all(running.splice(0).map((a) => a.stop()));
  };
  const configDir = (env: NodeJS.ProcessEnv) => join(env.XDG_CONFIG_HOME as string, CONFIG_ID);

  before(async () => {
    session = await startDesktopSession();
  });
  after(async () => {
    await stopAll();
    await session.stop();
  });

  test("opens centred at 1200 × 800 on first start", async () => {
    const env = session.freshHome();
    start(env);
    const id = await waitForWindow(env);
    const g = await geometry(env, id);
    assert.deepEqual(g, { x: (1920 - 1200) / 2, y: (1080 - 800) / 2, width: 1200, height: 800 });
    await stopAll();
  });

  test("a second launch brings the running window back and exits 0", async () => {
    const env = session.freshHome();
    const first = start(env);
    const id = await waitForWindow(env);
    await xdotool(env, "windowunmap", "--sync", id);
    assert.deepEqual(await visibleWindows(env), []);

    const second = launch(env);
    assert.equal(await second.exited, 0);
    assert.deepEqual(await until("the window again", async () => {
      const ids = await visibleWindows(env);
      return ids.length ? ids : undefined;
    }), [id]);
    assert.equal(first.proc.exitCode, null, "the first instance keeps running");
    await stopAll();
  });

  test("--hidden still shows the window while no tray is there", async () => {
    const env = session.freshHome();
    start(env, ["--hidden"]);
    await waitForWindow(env);
    await stopAll();
  });

  test("closing the window without a tray ends the program", async () => {
    const env = session.freshHome();
    const app = start(env);
    const id = await waitForWindow(env);
    await requestClose(env, id);
    assert.equal(await app.exited, 0);
  });

  for (const [mode, colour] of [
    ["dark", "#141312"],
    ["light", "#fbf8f3"],
  ] as const) {
    test(`a stored "${mode}" appearance paints ${colour}`, async () => {
      const env = session.freshHome();
      mkdirSync(configDir(env), { recursive: true });
      writeFileSync(join(configDir(env), "appearance"), mode);
      start(env);
      const g = await geometry(env, await waitForWindow(env));
      // A corner of the page, away from the placeholder text.
      const painted = await until(`${colour} in the window`, async () => {
        const shot = await screenshot(env);
        const c = hex(shot.pixel(g.x + 20, g.y + 20));
        return c === colour ? c : undefined;
      });
      assert.equal(painted, colour);
      await stopAll();
    });
  }

  test("size and position survive a restart; visibility is not stored", async () => {
    const env = session.freshHome();
    start(env);
    const id = await waitForWindow(env);
    await xdotool(env, "windowsize", "--sync", id, "1000", "700");
    await xdotool(env, "windowmove", "--sync", id, "50", "60");
    const stateFile = join(configDir(env), ".window-state.json");
    await until("the saved window state", async () => {
      const s = JSON.parse(readFileSync(stateFile, "utf8")).main;
      return s.width === 1000 && s.x === 50 ? s : undefined;
    });
    await stopAll();
    const saved = JSON.parse(readFileSync(stateFile, "utf8")).main;
    assert.equal("visible" in saved, false);

    start(env);
    const g = await geometry(env, await waitForWindow(env));
    assert.deepEqual(g, { x: 50, y: 60, width: 1000, height: 700 });
    await stopAll();
  });

  test("damaged or off-screen stored files fall back to the defaults", async () => {
    const cases: Array<[string, string]> = [
      [".window-state.json", "{ not json"],
      [".window-state.json", JSON.stringify({ main: { x: 5000, y: 5000, width: 1000, height: 700 } })],
      [".window-state.json", JSON.stringify({ main: { x: 10, y: 10, width: "big", height: 700 } })],
      ["appearance", "\xff\xfe"],
    ];
    for (const [file, content] of cases) {
      const env = session.freshHome();
      mkdirSync(configDir(env), { recursive: true });
      writeFileSync(join(configDir(env), file), content, "latin1");
      const app = start(env);
      const g = await geometry(env, await waitForWindow(env));
      assert.deepEqual(g, { x: 360, y: 140, width: 1200, height: 800 }, `${file}: ${content}`);
      assert.equal(app.proc.exitCode, null);
      await stopAll();
    }
  });

  test("windows never get smaller than 900 × 600", async () => {
    const env = session.freshHome();
    start(env);
    const id = await waitForWindow(env);
    await xdotool(env, "windowsize", id, "400", "300");
    const g = await until("the size hint to hold", async () => {
      const now = await geometry(env, id);
      return now.width >= 900 ? now : undefined;
    });
    assert.ok(g.width >= 900 && g.height >= 600, JSON.stringify(g));
    await stopAll();
  });
});
