import { memo } from "react";
import { plainText } from "../model/mentions";
import { replySnippet } from "../model/texts";
import type { OutboxEntry } from "../outbox/entries";
import { StillVoiceNote } from "../voice/VoiceNote";
import { useRowsEnv } from "./env";

/** "Uploading 42%", "Sending…" and so on: the line under an entry that is still on its way. */
export function outboxStatusText(entry: OutboxEntry): string {
  switch (entry.status) {
    case "error":
      return entry.error || "Failed";
    case "uploading":
      return entry.progress === null ? "Uploading…" : `Uploading ${Math.round(entry.progress * 100)}%`;
    case "sending":
      return "Sending…";
    case "queued":
      return "Queued";
  }
}

/** The ring's value 0..100, or null for a spinning ring (the upload's progress is not known). */
export function ringValue(entry: OutboxEntry): number | null {
  if (entry.kind === "text" || entry.status === "error") return 0;
  if (entry.status === "sending") return 100;
  if (entry.status === "queued") return 0;
  return entry.progress === null ? null : Math.round(Math.min(1, Math.max(0, entry.progress)) * 100);
}

/** A message of the member's on its way out: always on the right, with its state under it. */
export const OutboxRow = memo(function OutboxRow({ entry }: { entry: OutboxEntry }) {
  const env = useRowsEnv();
  const failed = entry.status === "error";
  const quote = entry.replyTo;
  return (
    <div className="qm-row qm-row-mine qm-row-first qm-row-last qm-row-outbox" data-outbox-id={entry.id}>
      <div className="qm-row-line">
        <div className="qm-row-column">
          <div
            className={["qm-bubble qm-bubble-outbox", failed && "qm-bubble-failed"].filter(Boolean).join(" ")}
          >
            {quote && (
              <div className="qm-quote qm-quote-still">
                <span className="qm-quote-text">
                  <span className="qm-quote-sender">
                    {quote.user?.name?.trim() ? quote.user.name : "Member"}
                  </span>
                  <span className="qm-quote-snippet">{replySnippet(quote)}</span>
                </span>
              </div>
            )}
            <OutboxContent entry={entry} />
          </div>
          <div className={["qm-outbox-status", failed && "qm-outbox-failed"].filter(Boolean).join(" ")}>
            <span role={failed ? "alert" : "status"}>{outboxStatusText(entry)}</span>
            {failed && (
              <>
                <button
                  type="button"
                  className="qm-outbox-button"
                  onClick={() => env.actions.retry(entry.id)}
                >
                  Retry
                </button>
                <button
                  type="button"
                  className="qm-outbox-button"
                  onClick={() => env.actions.remove(entry.id)}
                >
                  Remove
                </button>
              </>
            )}
            {entry.status === "uploading" && (
              <button type="button" className="qm-outbox-button" onClick={() => env.actions.remove(entry.id)}>
                Cancel
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
});

function OutboxContent({ entry }: { entry: OutboxEntry }) {
  if (entry.kind === "text") return <p className="qm-outbox-text">{plainText(entry.content)}</p>;
  if (entry.kind === "audio")
    return <StillVoiceNote waveform={entry.waveform} durationMs={entry.durationMs} />;
  const working = entry.status !== "error";
  return (
    <>
      <div className="qm-outbox-media">
        {entry.kind === "video" ? (
          <video className="qm-outbox-preview" src={entry.previewUrl} muted playsInline preload="metadata" />
        ) : (
          <img className="qm-outbox-preview qm-outbox-picture" src={entry.previewUrl} alt="" />
        )}
        {working && <ProgressRing value={ringValue(entry)} />}
      </div>
      {entry.caption && <p className="qm-outbox-text">{plainText(entry.caption)}</p>}
    </>
  );
}

const radius = 18;
const circumference = 2 * Math.PI * radius;

export function ProgressRing({ value }: { value: number | null }) {
  return (
    <span
      className={["qm-progress-ring", value === null && "qm-progress-ring-spinning"]
        .filter(Boolean)
        .join(" ")}
      role="progressbar"
      aria-label="Upload progress"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value ?? undefined}
    >
      <svg viewBox="0 0 44 44" width="44" height="44" aria-hidden="true">
        <circle cx="22" cy="22" r={radius} className="qm-progress-track" />
        <circle
          cx="22"
          cy="22"
          r={radius}
          className="qm-progress-value"
          strokeDasharray={circumference}
          strokeDashoffset={value === null ? circumference * 0.7 : circumference * (1 - value / 100)}
        />
      </svg>
    </span>
  );
}
