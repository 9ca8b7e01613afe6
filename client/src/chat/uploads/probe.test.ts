import { describe, expect, it, vi } from "vitest";
import { fitWithin, type ProbeDeps, type ProbePlayer, probeVideo } from "./video";

/** A stand-in for the video element: the test plays its events. */
class Player extends EventTarget implements ProbePlayer {
  src = "";
  muted = false;
  playsInline = false;
  preload = "";
  duration = Number.NaN;
  videoWidth = 0;
  videoHeight = 0;
  seeks: number[] = [];
  loads = 0;
  removed: string[] = [];
  get currentTime() {
    return this.seeks.at(-1) ?? 0;
  }
  set currentTime(t: number) {
    this.seeks.push(t);
  }
  removeAttribute(name: string) {
    this.removed.push(name);
    if (name === "src") this.src = "";
  }
  load() {
    this.loads++;
  }
  fire(type: string) {
    this.dispatchEvent(new Event(type));
  }
}

function setup(
  draw: ProbeDeps["drawPoster"] = async (_p, w, h) => new Blob([`${w}x${h}`], { type: "image/jpeg" }),
) {
  const player = new Player();
  let timeout: (() => void) | null = null;
  const deps = {
    createPlayer: () => player,
    createObjectURL: vi.fn(() => "blob:video-1"),
    revokeObjectURL: vi.fn(),
    drawPoster: vi.fn(draw),
    setTimeout: vi.fn((run: () => void) => {
      timeout = run;
      return 1;
    }),
    clearTimeout: vi.fn(),
  };
  const result = probeVideo(new Blob(["x"], { type: "video/mp4" }), deps);
  const settled = result.then(
    (value) => ({ value }),
    (error: Error) => ({ error }),
  );
  return { player, deps, result, settled, timeOut: () => timeout?.() };
}

const unplayable = "This video can't be played here. Send an MP4 or MOV (H.264).";

describe("probeVideo", () => {
  it("loads the file into a muted, inline, fully preloading player", () => {
    const { player, deps } = setup();
    expect(player).toMatchObject({ src: "blob:video-1", muted: true, playsInline: true, preload: "auto" });
    expect(deps.setTimeout).toHaveBeenCalledWith(expect.any(Function), 20_000);
  });

  it.each([
    ["a long video", 12.5, 0.5, 12_500],
    ["a short one", 0.6, 0.3, 600],
    ["an unknown duration", Number.POSITIVE_INFINITY, 0, 0],
    ["no duration", Number.NaN, 0, 0],
  ])("seeks into %s and reports its size", async (_, duration, seek, durationMs) => {
    const t = setup();
    Object.assign(t.player, { duration, videoWidth: 1920, videoHeight: 1080 });
    t.player.fire("loadedmetadata");
    expect(t.player.seeks).toEqual([seek]);
    t.player.fire("seeked");
    const probe = await t.result;
    expect(probe).toMatchObject({ durationMs, width: 1920, height: 1080 });
    expect(probe.poster?.type).toBe("image/jpeg");
    expect(t.deps.drawPoster).toHaveBeenCalledWith(t.player, 1280, 720, 0.82);
  });

  it("fails a video without a picture", async () => {
    const t = setup();
    Object.assign(t.player, { duration: 3, videoWidth: 0, videoHeight: 0 });
    t.player.fire("loadedmetadata");
    expect(await t.settled).toMatchObject({ error: { message: unplayable } });
    expect(t.player.seeks).toEqual([]);
  });

  it("answers no poster when drawing fails, thrown or rejected", async () => {
    for (const draw of [
      () => {
        throw new Error("tainted");
      },
      () => Promise.reject(new Error("no context")),
      async () => null,
    ]) {
      const t = setup(draw);
      Object.assign(t.player, { duration: 2, videoWidth: 640, videoHeight: 480 });
      t.player.fire("loadedmetadata");
      t.player.fire("seeked");
      expect(await t.result).toEqual({ durationMs: 2000, width: 640, height: 480, poster: null });
    }
  });

  it.each([
    ["a load error", (t: ReturnType<typeof setup>) => t.player.fire("error")],
    ["the time-out", (t: ReturnType<typeof setup>) => t.timeOut()],
    [
      "an error after the metadata",
      (t: ReturnType<typeof setup>) => {
        Object.assign(t.player, { duration: 2, videoWidth: 64, videoHeight: 64 });
        t.player.fire("loadedmetadata");
        t.player.fire("error");
      },
    ],
  ])("fails on %s", async (_, happen) => {
    const t = setup();
    happen(t);
    expect(await t.settled).toMatchObject({ error: { message: unplayable } });
  });

  it("empties the player and releases the address exactly once, whatever follows", async () => {
    const t = setup();
    Object.assign(t.player, { duration: 2, videoWidth: 64, videoHeight: 64 });
    t.player.fire("loadedmetadata");
    t.player.fire("seeked");
    await t.result;
    // Late events after the end change nothing.
    t.player.fire("seeked");
    t.player.fire("error");
    t.timeOut();
    await Promise.resolve();
    expect(t.deps.revokeObjectURL).toHaveBeenCalledTimes(1);
    expect(t.deps.revokeObjectURL).toHaveBeenCalledWith("blob:video-1");
    expect(t.deps.clearTimeout).toHaveBeenCalledTimes(1);
    expect(t.player.removed).toEqual(["src"]);
    expect(t.player.loads).toBe(2);
    expect(t.deps.drawPoster).toHaveBeenCalledTimes(1);

    const failed = setup();
    failed.player.fire("error");
    failed.player.fire("error");
    failed.timeOut();
    await failed.settled;
    expect(failed.deps.revokeObjectURL).toHaveBeenCalledTimes(1);
  });
});

describe("fitWithin", () => {
  it.each([
    [1920, 1080, 1280, 720],
    [1080, 1920, 720, 1280],
    [640, 480, 640, 480],
    [1281, 3, 1280, 3],
    [4000, 3, 1280, 1],
  ])("%i × %i → %i × %i", (w, h, width, height) => {
    expect(fitWithin(w, h, 1280)).toEqual({ width, height });
  });
});
