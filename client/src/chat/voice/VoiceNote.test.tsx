import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { message } from "../testing/chatFixtures";
import { type AudioLike, createVoicePlayer } from "./player";
import { VoiceNote } from "./VoiceNote";

class QuietAudio extends EventTarget implements AudioLike {
  src = "";
  currentTime = 0;
  duration = Number.NaN;
  playbackRate = 1;
  async play() {
    this.dispatchEvent(new Event("playing"));
  }
  pause() {
    this.dispatchEvent(new Event("pause"));
  }
  load() {}
  removeAttribute() {}
}

function setup() {
  const audio = new QuietAudio();
  const player = createVoicePlayer({ makeAudio: () => audio, onFrame: () => {}, showError: () => {} });
  return { audio, player };
}

const note = (fields: Record<string, unknown> = {}) =>
  message(9, { type: "audio", media_url: "https://files.test/9.m4a", duration_ms: 30_000, ...fields });

afterEach(cleanup);

describe("voice-note bubble", () => {
  it.each<[string, Record<string, unknown>, boolean, string]>([
    ["own note", {}, true, "Voice note from you, 30 seconds"],
    [
      "another's, first name only",
      { user: { id: 2, name: "Ann Marie Lee" } },
      false,
      "Voice note from Ann, 30 seconds",
    ],
    [
      "a sender without a name",
      { user: { id: 2, name: null }, duration_ms: 1_400 },
      false,
      "Voice note from a member, 1 second",
    ],
    ["no length", { duration_ms: null }, true, "Voice note from you, 0 seconds"],
  ])("is labelled for %s", (_, fields, mine, label) => {
    const { player } = setup();
    render(<VoiceNote message={note(fields)} groupId={1} mine={mine} player={player} />);
    expect(screen.getByRole("group", { name: label })).toBeTruthy();
  });

  it("starts a note not yet played 5 s in on Right, and shows the speed once current", async () => {
    const { audio, player } = setup();
    render(<VoiceNote message={note()} groupId={1} mine player={player} />);
    expect(screen.queryByRole("button", { name: /Playback speed/ })).toBeNull();
    await act(async () =>
      fireEvent.keyDown(screen.getByRole("slider", { name: "Seek voice note" }), { key: "ArrowRight" }),
    );
    expect(audio.currentTime).toBe(5);
    expect(screen.getByRole("button", { name: "Pause voice note" })).toBeTruthy();
    expect(screen.getByRole("slider").getAttribute("aria-valuetext")).toBe("0:05 of 0:30");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Playback speed 1×" })));
    expect(screen.getByRole("button", { name: "Playback speed 1.5×" }).textContent).toBe("1.5×");
  });

  it("cannot be played or sought without a file", () => {
    const { player } = setup();
    render(<VoiceNote message={note({ media_url: null })} groupId={1} mine player={player} />);
    expect(screen.getByRole("button", { name: "Play voice note" })).toHaveProperty("disabled", true);
    expect(screen.queryByRole("slider")).toBeNull();
  });

  it("folds its transcript and opens it on the toggle", () => {
    const { player } = setup();
    render(<VoiceNote message={note({ transcript: "See you at nine." })} groupId={1} mine player={player} />);
    fireEvent.click(screen.getByRole("button", { name: "Transcript ▾" }));
    expect(screen.getByRole("button", { name: "Transcript ▴" })).toBeTruthy();
    expect(screen.getByText("See you at nine.")).toBeTruthy();
  });
});
