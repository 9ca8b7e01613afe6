import { describe, expect, it } from "vitest";
import { nextVoiceNote } from "../conversation/media";
import { message } from "../testing/chatFixtures";
import { type AudioLike, createVoicePlayer, idleState } from "./player";
import { playFailedText } from "./texts";

/** An audio element that plays when told and reports what the page would hear. */
class FakeAudio extends EventTarget implements AudioLike {
  src = "";
  currentTime = 0;
  duration = Number.NaN;
  playbackRate = 1;
  paused = true;
  plays: string[] = [];
  refuse: Error | null = null;
  async play() {
    this.plays.push(this.src);
    if (this.refuse) throw this.refuse;
    this.paused = false;
    this.emit("playing");
  }
  pause() {
    this.paused = true;
    this.emit("pause");
  }
  load() {}
  removeAttribute(name: string) {
    if (name === "src") this.src = "";
  }
  emit(type: string) {
    this.dispatchEvent(new Event(type));
  }
}

const G = 5;
const note = (id: number, fields: Record<string, unknown> = {}) =>
  message(id, { type: "audio", media_url: `https://files.test/${id}.m4a`, duration_ms: 10_000, ...fields });

function setup() {
  const audio = new FakeAudio();
  const errors: string[] = [];
  const player = createVoicePlayer({
    makeAudio: () => audio,
    onFrame: () => {},
    showError: (t) => errors.push(t),
  });
  return { audio, errors, player };
}

describe("voice-note player", () => {
  it("plays, pauses and resumes one note", async () => {
    const { audio, player } = setup();
    const a = note(1);
    await player.play(a, G);
    expect(player.get()).toEqual({
      id: 1,
      playing: true,
      positionMs: 0,
      durationMs: 10_000,
      rate: 1,
      loading: false,
    });
    await player.togglePlay(a, G);
    expect(player.get()).toMatchObject({ id: 1, playing: false });
    await player.togglePlay(a, G);
    expect(player.get()).toMatchObject({ id: 1, playing: true });
    player.pause();
    expect(player.get()).toMatchObject({ id: 1, playing: false });
    expect(audio.plays).toEqual([a.media_url, a.media_url]);
  });

  it("switches to a second note at the speed chosen on the first", async () => {
    const { audio, player } = setup();
    await player.play(note(1), G);
    player.cycleRate();
    expect(audio.playbackRate).toBe(1.5);
    await player.play(note(2, { duration_ms: 4_000 }), G);
    expect(player.get()).toMatchObject({ id: 2, rate: 1.5, durationMs: 4_000 });
    expect(audio.playbackRate).toBe(1.5);
    player.cycleRate();
    player.cycleRate();
    expect(player.get().rate).toBe(1);
  });

  it("starts a note not yet played at the sought place", async () => {
    const { audio, player } = setup();
    await player.seekFraction(note(1), G, 0.5);
    expect(player.get()).toMatchObject({ id: 1, playing: true, positionMs: 5_000 });
    expect(audio.currentTime).toBe(5);
    await player.seekFraction(note(1), G, 7);
    expect(audio.currentTime).toBe(10);
  });

  it("takes the duration from the file once known", async () => {
    const { audio, player } = setup();
    await player.play(note(1, { duration_ms: null }), G);
    expect(player.get().durationMs).toBe(0);
    audio.duration = 3.5;
    audio.emit("loadedmetadata");
    expect(player.get().durationMs).toBe(3_500);
  });

  it("stops, keeping the speed, and stops only the note that is deleted", async () => {
    const { audio, player } = setup();
    await player.play(note(1), G);
    player.cycleRate();
    player.stopIfPlaying(2);
    expect(player.get().id).toBe(1);
    player.stopIfPlaying(1);
    expect(player.get()).toEqual({ ...idleState, rate: 1.5 });
    expect(audio.src).toBe("");
  });

  it("says once that a note failed and stays stopped", async () => {
    const { audio, errors, player } = setup();
    audio.refuse = Object.assign(new Error("no"), { name: "NotSupportedError" });
    await player.play(note(1), G);
    expect(player.get()).toMatchObject({ id: 1, playing: false, loading: false });
    expect(errors).toEqual([playFailedText]);
    audio.refuse = Object.assign(new Error("cut"), { name: "AbortError" });
    await player.play(note(2), G);
    expect(errors).toHaveLength(1);
  });

  it("does nothing for a note without a file", async () => {
    const { audio, player } = setup();
    await player.play(note(1, { media_url: null }), G);
    expect(player.get()).toEqual(idleState);
    expect(audio.plays).toEqual([]);
  });

  it("continues through following voice notes and stops at a text message", async () => {
    const { audio, player } = setup();
    const loaded = [
      note(1),
      note(2),
      note(3, { is_deleted: true }),
      note(4),
      message(5, { type: "text", content: "hi" }),
      note(6),
    ];
    const unregister = player.setNextResolver((group, after) =>
      group === G ? nextVoiceNote(loaded, after) : null,
    );
    await player.play(loaded[0], G);
    audio.emit("ended");
    await Promise.resolve();
    expect(player.get().id).toBe(2);
    audio.emit("ended");
    await Promise.resolve();
    // A deleted note ends the chain like any message that is not a playable voice note.
    expect(player.get()).toEqual(idleState);

    await player.play(loaded[3], G);
    audio.emit("ended");
    await Promise.resolve();
    expect(player.get().id).toBe(null);
    expect(audio.plays).toEqual([loaded[0].media_url, loaded[1].media_url, loaded[3].media_url]);

    unregister();
    await player.play(loaded[0], G);
    audio.emit("ended");
    await Promise.resolve();
    expect(player.get().id).toBe(null);
  });
});
