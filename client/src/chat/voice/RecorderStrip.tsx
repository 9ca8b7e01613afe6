// The strip the composer shows while a voice note records: timer, level bars, Cancel and Send.
import { useCallback, useEffect, useRef, useState } from "react";
import { canOpenMicrophoneSettings, isDesktop, openMicrophoneSettings } from "../../desktop/bridge";
import { toast } from "../../foundation/ui/toast";
import type { VoiceRecorderProps } from "../composer/voice";
import { formatDuration } from "../model/texts";
import type { Recording } from "../outbox/entries";
import { checkRecording } from "./check";
import { voicePlayer } from "./player";
import { type RecordingControl, startRecording } from "./record";
import { type VoiceSupportResult, voiceSupport } from "./support";
import { MicrophonePermissionError, saveFailedText, startFailedText, tooShortText } from "./texts";
import "./voice.css";

export const STRIP_BARS = 48;
export const MAX_RECORDING_MS = 900_000;
export const MIN_RECORDING_MS = 1000;
const TICK_MS = 200;

export interface StripDeps {
  support: () => Promise<VoiceSupportResult>;
  start: typeof startRecording;
  check: (file: Blob) => Promise<void>;
  pausePlayback: () => void;
}

export const stripDeps: StripDeps = {
  support: voiceSupport,
  start: startRecording,
  check: checkRecording,
  pausePlayback: () => voicePlayer.pause(),
};

const textOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

function reportStartFailure(error: unknown): void {
  if (error instanceof MicrophonePermissionError && isDesktop) {
    const action = canOpenMicrophoneSettings()
      ? { label: "Open Settings", run: () => void openMicrophoneSettings().catch(() => {}) }
      : undefined;
    toast.info(error.message, action);
    return;
  }
  toast.error(textOf(error, startFailedText));
}

type Phase = "starting" | "recording" | "finishing";

export function RecorderStrip({
  onFinish,
  onCancel,
  deps = stripDeps,
}: VoiceRecorderProps & { deps?: StripDeps }) {
  const [phase, setPhase] = useState<Phase>("starting");
  const [bars, setBars] = useState<number[]>(() => new Array(STRIP_BARS).fill(0));
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [lostAt, setLostAt] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const control = useRef<RecordingControl | null>(null);
  const phaseRef = useRef<Phase>("starting");
  const done = useRef(false);

  const moveTo = useCallback((next: Phase) => {
    phaseRef.current = next;
    setPhase(next);
  }, []);
  // The composer hands new callbacks each render; the recording must not restart for that.
  const props = useRef({ onFinish, onCancel });
  props.current = { onFinish, onCancel };
  const close = useCallback((finish?: Recording) => {
    if (done.current) return;
    done.current = true;
    if (finish) props.current.onFinish(finish);
    else props.current.onCancel();
  }, []);

  useEffect(() => {
    let live = true;
    deps.pausePlayback();
    (async () => {
      try {
        const support = await deps.support();
        if (!support.available) throw new Error(support.reason);
        const started = await deps.start(
          support,
          (level) => {
            if (live) setBars((b) => [...b.slice(1), level]);
          },
          () => {
            if (live) setLostAt(Date.now());
          },
        );
        if (!live) {
          started.cancel();
          return;
        }
        control.current = started;
        const at = Date.now();
        setStartedAt(at);
        setNow(at);
        moveTo("recording");
      } catch (error) {
        if (!live) return;
        reportStartFailure(error);
        close();
      }
    })();
    return () => {
      live = false;
      // Leaving by any road drops a recording still running.
      control.current?.cancel();
      control.current = null;
    };
  }, [deps, close, moveTo]);

  const send = useCallback(async () => {
    const running = control.current;
    if (phaseRef.current !== "recording" || !running) return;
    moveTo("finishing");
    try {
      const recording = await running.stop();
      control.current = null;
      if (recording.durationMs < MIN_RECORDING_MS) {
        toast.info(tooShortText);
        close();
        return;
      }
      await deps.check(recording.file);
      close(recording);
    } catch (error) {
      control.current = null;
      toast.error(textOf(error, saveFailedText));
      close();
    }
  }, [deps, close, moveTo]);

  const cancel = useCallback(() => {
    control.current?.cancel();
    control.current = null;
    close();
  }, [close]);

  const elapsed = startedAt === null ? 0 : Math.max(0, (lostAt ?? now) - startedAt);

  useEffect(() => {
    if (phase !== "recording" || lostAt !== null) return;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [phase, lostAt]);

  useEffect(() => {
    if (phase === "recording" && elapsed >= MAX_RECORDING_MS) void send();
  }, [phase, elapsed, send]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        cancel();
      } else if (e.key === "Enter" && !e.shiftKey) {
        e.preventDefault();
        void send();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [send, cancel]);

  const lost = lostAt !== null;
  return (
    // biome-ignore lint/a11y/useSemanticElements: a fieldset would bring a form's look and rules
    <div className="qm-recorder" role="group" aria-label="Recording voice note">
      <button
        type="button"
        className="qm-recorder-cancel"
        aria-label="Cancel recording"
        title="Cancel (Esc)"
        onClick={cancel}
      >
        <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
          <path d="M6 6l12 12M18 6L6 18" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
        </svg>
      </button>
      <span
        className={`qm-recorder-dot${lost ? " qm-recorder-dot-lost" : phase === "recording" ? " qm-recorder-dot-live" : ""}`}
        aria-hidden="true"
      />
      <span className="qm-recorder-time" role="timer" aria-live="off">
        {formatDuration(elapsed) || "0:00"}
      </span>
      <div className="qm-recorder-bars" aria-hidden="true">
        {bars.map((level, i) => (
          <span
            // biome-ignore lint/suspicious/noArrayIndexKey: bars are places, not items
            key={i}
            className="qm-recorder-bar"
            style={{ height: `${Math.max(10, Math.min(100, (Number.isFinite(level) ? level : 0) * 100))}%` }}
          />
        ))}
      </div>
      {phase === "starting" && <span className="qm-recorder-note">Starting…</span>}
      {lost && (
        <span className="qm-recorder-lost" role="status">
          Microphone disconnected
        </span>
      )}
      <button
        type="button"
        className="qm-recorder-send"
        aria-label="Send voice note"
        title="Send (Enter)"
        disabled={phase !== "recording"}
        onClick={() => void send()}
      >
        <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
          <path
            d="M12 19V5M6 11l6-6 6 6"
            fill="none"
            stroke="currentColor"
            strokeWidth="2"
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        </svg>
      </button>
    </div>
  );
}
