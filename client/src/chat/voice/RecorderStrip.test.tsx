import { Blob as NodeBlob } from "node:buffer";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toastStore } from "../../foundation/ui/toast";
import type { Recording } from "../outbox/entries";
import { checkRecording } from "./check";
import { RecorderStrip, type StripDeps } from "./RecorderStrip";
import type { RecordingControl } from "./record";
import { MicrophonePermissionError, tooShortText, unplayableRecordingText } from "./texts";

// ---- a minimal MP4 and a WebM header ----

const latin = (t: string) => Uint8Array.from(t, (c) => c.charCodeAt(0));
function box(type: string, ...body: Uint8Array[]): Uint8Array {
  const size = 8 + body.reduce((n, b) => n + b.length, 0);
  const out = new Uint8Array(size);
  new DataView(out.buffer).setUint32(0, size);
  out.set(latin(type), 4);
  let at = 8;
  for (const b of body) {
    out.set(b, at);
    at += b.length;
  }
  return out;
}
const zeros = (n: number) => new Uint8Array(n);
function track(handler: string, entry: string) {
  const hdlr = box("hdlr", zeros(8), latin(handler), zeros(12));
  const stsd = box("stsd", zeros(4), Uint8Array.of(0, 0, 0, 1), box(entry, zeros(28)));
  return box("trak", box("mdia", hdlr, box("minf", box("stbl", stsd))));
}
const mp4 = (...tracks: Uint8Array[]) =>
  new NodeBlob([
    box("ftyp", latin("M4A "), zeros(4)),
    box("moov", ...tracks),
    box("mdat"),
  ]) as unknown as Blob;
const aacFile = () => mp4(track("soun", "mp4a"));
const webm = () =>
  new NodeBlob([Uint8Array.of(0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81)]) as unknown as Blob;

// ---- a recorder driven by the test's clock ----

interface Fake {
  deps: StripDeps;
  levels: (level: number) => void;
  lose: () => void;
  stops: number;
  cancels: number;
}

function fake(file: () => Blob = aacFile, start?: () => Promise<never>): Fake {
  const f: Fake = {
    levels: () => {},
    lose: () => {},
    stops: 0,
    cancels: 0,
    deps: {
      support: async () => ({ available: true, path: "webcodecs" }),
      check: checkRecording,
      pausePlayback: () => {},
      start:
        start ??
        (async (_support, onLevel, onLost): Promise<RecordingControl> => {
          const began = Date.now();
          let ended: number | null = null;
          f.levels = onLevel;
          f.lose = () => {
            ended = Date.now();
            onLost();
          };
          return {
            stop: async () => {
              f.stops++;
              return { file: file(), durationMs: (ended ?? Date.now()) - began, waveform: [1, 2] };
            },
            cancel: () => {
              f.cancels++;
            },
          };
        }),
    },
  };
  return f;
}

function show(f: Fake) {
  const finished: Recording[] = [];
  const cancelled = vi.fn();
  render(<RecorderStrip deps={f.deps} onFinish={(r) => finished.push(r)} onCancel={cancelled} />);
  return { finished, cancelled };
}

const settle = () => act(async () => {});
const advance = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
const toasts = () =>
  toastStore.get().map((t) => `${t.kind}: ${t.message}${t.action ? ` [${t.action.label}]` : ""}`);
const timer = () => screen.getByRole("timer").textContent;
const send = () => screen.getByRole("button", { name: "Send voice note" });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  toastStore.clear();
  vi.useRealTimers();
});

describe("recorder strip", () => {
  it("waits for the microphone, then counts and sends on Send", async () => {
    const f = fake();
    const { finished, cancelled } = show(f);
    expect(screen.getByRole("group", { name: "Recording voice note" })).toBeTruthy();
    expect(screen.getByText("Starting…")).toBeTruthy();
    expect(send()).toHaveProperty("disabled", true);
    await settle();
    expect(send()).toHaveProperty("disabled", false);
    await advance(3_200);
    expect(timer()).toBe("0:03");
    await act(async () => fireEvent.click(send()));
    expect(finished).toHaveLength(1);
    expect(finished[0].durationMs).toBe(3_200);
    expect(cancelled).not.toHaveBeenCalled();
  });

  it("drops a recording under a second", async () => {
    const f = fake();
    const { finished, cancelled } = show(f);
    await settle();
    await advance(800);
    await act(async () => fireEvent.keyDown(window, { key: "Enter" }));
    expect(finished).toEqual([]);
    expect(cancelled).toHaveBeenCalledOnce();
    expect(toasts()).toEqual([`info: ${tooShortText}`]);
  });

  it("sends by itself at 15 minutes", async () => {
    const f = fake();
    const { finished } = show(f);
    await settle();
    await advance(899_800);
    expect(finished).toEqual([]);
    await advance(400);
    expect(finished).toHaveLength(1);
    expect(finished[0].durationMs).toBeGreaterThanOrEqual(900_000);
    expect(f.stops).toBe(1);
  });

  it("freezes the timer when the microphone goes, and Send still sends what was recorded", async () => {
    const f = fake();
    const { finished } = show(f);
    await settle();
    await advance(2_000);
    act(() => f.lose());
    expect(screen.getByRole("status").textContent).toBe("Microphone disconnected");
    await advance(10_000);
    expect(timer()).toBe("0:02");
    await act(async () => fireEvent.click(send()));
    expect(finished.map((r) => r.durationMs)).toEqual([2_000]);
  });

  it("refuses a recording that is not AAC in MP4 and queues nothing", async () => {
    for (const file of [
      webm,
      () => mp4(track("soun", "Opus")),
      () => mp4(track("soun", "mp4a"), track("soun", "mp4a")),
    ]) {
      const f = fake(file);
      const { finished, cancelled } = show(f);
      await settle();
      await advance(2_000);
      await act(async () => fireEvent.click(send()));
      expect(finished).toEqual([]);
      expect(cancelled).toHaveBeenCalledOnce();
      expect(toasts()).toEqual([`error: ${unplayableRecordingText}`]);
      cleanup();
      toastStore.clear();
    }
  });

  it("cancels on Escape, dropping the recording", async () => {
    const f = fake();
    const { finished, cancelled } = show(f);
    await settle();
    await advance(5_000);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(f.cancels).toBe(1);
    expect(cancelled).toHaveBeenCalledOnce();
    expect(finished).toEqual([]);
  });

  it("shifts the level bars, oldest out", async () => {
    const f = fake();
    const { container } = render(<RecorderStrip deps={f.deps} onFinish={() => {}} onCancel={() => {}} />);
    await settle();
    act(() => {
      f.levels(0.5);
      f.levels(2);
    });
    const heights = [...container.querySelectorAll<HTMLElement>(".qm-recorder-bar")].map(
      (b) => b.style.height,
    );
    expect(heights).toHaveLength(48);
    expect(heights.slice(-3)).toEqual(["10%", "50%", "100%"]);
  });

  it.each<[string, unknown, string]>([
    [
      "a refused microphone in the browser",
      new MicrophonePermissionError(false),
      "error: Allow microphone access for this site in your browser to record voice notes.",
    ],
    [
      "no microphone",
      new Error("No microphone was found. Plug one in and try again."),
      "error: No microphone was found. Plug one in and try again.",
    ],
    ["a failure without words", "??", "error: Couldn't start recording."],
  ])("closes with a toast when starting fails: %s", async (_, failure, shown) => {
    const f = fake(aacFile, () => Promise.reject(failure));
    const { cancelled } = show(f);
    await settle();
    expect(toasts()).toEqual([shown]);
    expect(cancelled).toHaveBeenCalledOnce();
  });
});
