// A voice note in a message row: play button, seekable waveform, position, speed and transcript;
// and the still version an outbox entry shows while it goes out.
import { type KeyboardEvent, type PointerEvent, type ReactNode, useState } from "react";
import { Avatar } from "../../foundation/ui/elements";
import type { ChatMessage } from "../model/records";
import { formatDuration } from "../model/texts";
import { firstName } from "../rows/layout";
import { useVoicePlayback, type VoicePlayer, voicePlayer } from "./player";
import { barsOf } from "./waveform";
import "./voice.css";

export const BUBBLE_BARS = 40;
const SEEK_STEP_MS = 5000;

/** The name a voice note's label gives its sender. */
export function voiceNoteLabel(who: string, seconds: number): string {
  return `Voice note from ${who}, ${seconds} ${seconds === 1 ? "second" : "seconds"}`;
}

function Bars({ waveform, played }: { waveform: readonly number[]; played: number }) {
  return (
    <span className="qm-vn-bars" aria-hidden="true">
      {barsOf(waveform, BUBBLE_BARS).map((h, i) => (
        <span
          // biome-ignore lint/suspicious/noArrayIndexKey: bars are places, not items
          key={i}
          className={i < played ? "qm-vn-bar qm-vn-bar-played" : "qm-vn-bar"}
          style={{ height: `${Math.max(12, h * 100)}%` }}
        />
      ))}
    </span>
  );
}

function PlayMark({ pause }: { pause?: boolean }) {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
      {pause ? (
        <path d="M8 5h3v14H8zM13 5h3v14h-3z" fill="currentColor" />
      ) : (
        <path d="M8 5.5v13l11-6.5z" fill="currentColor" />
      )}
    </svg>
  );
}

export interface VoiceNoteProps {
  message: ChatMessage;
  groupId: number;
  mine: boolean;
  trailing?: ReactNode;
  player?: VoicePlayer;
}

export function VoiceNote({ message, groupId, mine, trailing, player = voicePlayer }: VoiceNoteProps) {
  const state = useVoicePlayback(message.id, player);
  const [open, setOpen] = useState(false);
  const current = state.id === message.id;
  const duration = current && state.durationMs > 0 ? state.durationMs : (message.duration_ms ?? 0);
  const seconds = Math.round(duration / 1000);
  const who = mine ? "you" : message.user.name ? firstName(message.user.name) : "a member";
  const progress = current && duration > 0 ? Math.min(1, Math.max(0, state.positionMs / duration)) : 0;
  const played = Math.round(progress * BUBBLE_BARS);
  const playable = Boolean(message.media_url);
  const showPosition = current && (state.playing || state.positionMs > 0);
  const waveform = message.waveform ?? [];

  const seekAt = (e: PointerEvent<HTMLElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const fraction = box.width > 0 ? (e.clientX - box.left) / box.width : 0;
    void player.seekFraction(message, groupId, fraction);
  };
  const onKey = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const from = current ? state.positionMs : 0;
    const to = Math.max(0, from + (e.key === "ArrowRight" ? SEEK_STEP_MS : -SEEK_STEP_MS));
    void player.seekFraction(message, groupId, duration > 0 ? to / duration : 0);
  };

  return (
    <div className={mine ? "qm-vn qm-vn-mine" : "qm-vn"}>
      {/* biome-ignore lint/a11y/useSemanticElements: a group of controls, not a form */}
      <div className="qm-vn-main" role="group" aria-label={voiceNoteLabel(who, seconds)}>
        <button
          type="button"
          className="qm-vn-play"
          aria-label={current && state.playing ? "Pause voice note" : "Play voice note"}
          disabled={!playable}
          onClick={() => void player.togglePlay(message, groupId)}
        >
          {current && state.loading && !state.playing ? (
            <span className="qm-vn-spinner" aria-hidden="true" />
          ) : (
            <PlayMark pause={current && state.playing} />
          )}
        </button>
        <div className="qm-vn-body">
          {playable ? (
            <div
              className="qm-vn-wave"
              role="slider"
              tabIndex={0}
              aria-label="Seek voice note"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(progress * 100)}
              aria-valuetext={`${formatDuration(current ? state.positionMs : 0) || "0:00"} of ${formatDuration(duration) || "0:00"}`}
              onPointerDown={(e) => {
                e.currentTarget.setPointerCapture?.(e.pointerId);
                seekAt(e);
              }}
              onPointerMove={(e) => {
                if (e.buttons & 1) seekAt(e);
              }}
              onKeyDown={onKey}
            >
              <Bars waveform={waveform} played={played} />
            </div>
          ) : (
            <div className="qm-vn-wave">
              <Bars waveform={waveform} played={0} />
            </div>
          )}
          <div className="qm-vn-meta">
            <span className="qm-vn-time">
              {(showPosition ? formatDuration(state.positionMs) : formatDuration(duration)) || "0:00"}
            </span>
            {current && (
              <button
                type="button"
                className="qm-vn-rate"
                aria-label={`Playback speed ${state.rate}×`}
                title="Playback speed"
                onClick={() => player.cycleRate()}
              >
                {state.rate}×
              </button>
            )}
            <span className="qm-vn-trailing">{trailing}</span>
          </div>
        </div>
        {!mine && (
          <span className="qm-vn-avatar">
            <Avatar src={message.user.profile_image_url} name={message.user.name} size="sm" />
            <span className="qm-vn-mic" aria-hidden="true">
              <svg viewBox="0 0 24 24" width="10" height="10" aria-hidden="true" focusable="false">
                <path
                  d="M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3zM6 11a6 6 0 0 0 12 0M12 17v4"
                  fill="none"
                  stroke="currentColor"
                  strokeWidth="2.5"
                  strokeLinecap="round"
                />
              </svg>
            </span>
          </span>
        )}
      </div>
      {message.transcript && (
        <div className="qm-vn-transcript">
          <button
            type="button"
            className="qm-vn-transcript-toggle"
            aria-expanded={open}
            onClick={() => setOpen(!open)}
          >
            {open ? "Transcript ▴" : "Transcript ▾"}
          </button>
          <p className={open ? "qm-vn-transcript-text" : "qm-vn-transcript-text qm-vn-transcript-cut"}>
            {message.transcript}
          </p>
        </div>
      )}
    </div>
  );
}

/** An outbox entry's voice note: a still play mark, the recorded waveform, the length. */
export function StillVoiceNote({
  waveform,
  durationMs,
}: {
  waveform: readonly number[];
  durationMs: number;
}) {
  return (
    <div className="qm-vn qm-vn-still">
      <div className="qm-vn-main">
        <span className="qm-vn-play" aria-hidden="true">
          <PlayMark />
        </span>
        <div className="qm-vn-body">
          <div className="qm-vn-wave">
            <Bars waveform={waveform} played={0} />
          </div>
          <div className="qm-vn-meta">
            <span className="qm-vn-time">{formatDuration(durationMs) || "0:00"}</span>
          </div>
        </div>
      </div>
    </div>
  );
}
